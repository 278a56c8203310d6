// A push parser for Tally's XML as it arrives in pieces: the byte-order
// mark picks UTF-16 (little or big endian) or UTF-8, UTF-16 is turned into
// UTF-8 on the way, and references to control characters (Tally writes
// "&#4;" before its built-in names), which XML 1.0 forbids, are dropped so
// that the strict tokenizer accepts the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace tavrix::cloudsim {

class TallyXmlParser {
 public:
  // Element events with names and text in UTF-8.
  struct Handler {
    virtual ~Handler() = default;
    virtual void start(std::string_view name, const char** attrs) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view s) = 0;
  };

  explicit TallyXmlParser(Handler& h);
  ~TallyXmlParser();
  TallyXmlParser(const TallyXmlParser&) = delete;
  TallyXmlParser& operator=(const TallyXmlParser&) = delete;

  // Feeds the next bytes; the first error sticks.
  Status feed(std::string_view bytes);
  // Ends the document: a truncated one fails here.
  Status finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The objects named `element` (at any depth) of a Tally collection export,
// each as its attributes and the text of its direct children, by name.
using TallyObject = std::unordered_map<std::string, std::string>;

class CollectionReader : public TallyXmlParser::Handler {
 public:
  explicit CollectionReader(std::string element) : element_(std::move(element)) {}
  void start(std::string_view name, const char** attrs) override;
  void end(std::string_view name) override;
  void text(std::string_view s) override;

  std::vector<TallyObject> objects;

 private:
  std::string element_;
  int depth_ = 0;
  int objectDepth_ = -1;  // depth of the open object; -1 outside one
  std::string field_;     // direct child being read, if any
  std::string value_;
};

// Parses a whole document held in memory (tests, small uploads).
Status parseTallyXml(std::string_view doc, TallyXmlParser::Handler& h);

// Tally amounts ("-11800.00", " 1,250.5") in hundredths; nullopt when the
// text is empty or not a number.
std::optional<int64_t> parseAmount(std::string_view s);
// 123456 -> "1234.56", -5 -> "-0.05".
std::string formatAmount(int64_t hundredths);

}  // namespace tavrix::cloudsim
