// The vouchers of an uploaded Day Book, read as the upload streams in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/cloud/tally_xml.h"

namespace tavrix::cloudsim {

struct Voucher {
  std::string date;  // yyyy-mm-dd
  std::string guid;
  std::string type;
  std::string number;
  std::string party;
  std::string partyGstin;
  std::string state;
  std::string gstRegistrationType;
  int64_t alterId = 0;
  bool cancelled = false;
};

// Collects every VOUCHER of an ENVELOPE; the first problem with the
// document's shape is kept in `problem`.
class DayBookReader : public TallyXmlParser::Handler {
 public:
  void start(std::string_view name, const char** attrs) override;
  void end(std::string_view name) override;
  void text(std::string_view s) override;

  std::vector<Voucher> vouchers;
  std::string problem;

 private:
  int depth_ = 0;
  int voucherDepth_ = -1;
  std::string field_, value_;
  Voucher cur_;
};

// "20240405" -> "2024-04-05"; empty when not a date.
std::string isoFromTally(std::string_view d);

}  // namespace tavrix::cloudsim
