// The plan of a Day Book run, worked out from the server's coverage and
// the dates the user gave, with no I/O: which pass, which ranges, whether
// and where the edited-voucher sweep looks, and the ranges the server
// asked for again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/sync/dates.h"
#include "app/sync/lifecycle.h"
#include "base/date.h"
#include "cloudapi/types.h"

namespace tavrix::sync {

// One range the server asked for again, cut into chunks; problem (a log
// line's text) when it cannot be sent.
struct RefetchJob {
  std::string jobID;
  std::vector<dateRange> ranges;
  std::string problem;
};

struct Plan {
  Pass pass = Pass::date;  // date, full (from given) or gap (to given)
  std::vector<dateRange> ranges;
  // No dates given: the run reads the alteration counter and keeps the
  // sweep mark.
  bool incremental = false;
  // Incremental after a first run: vouchers dated in it and altered above
  // sweepAlterID (the server's) are sent again.
  std::optional<dateRange> sweep;
  int64_t sweepAlterID = 0;
  std::vector<RefetchJob> refetch;
  // Lines for the log, from planning.
  std::vector<std::string> notes;
};

// fromDate and toDate are ISO dates or empty (checked by the caller).
Plan plan(const cloudapi::DayBookCoverage& coverage, const std::string& fromDate,
          const std::string& toDate, Date today);

}  // namespace tavrix::sync
