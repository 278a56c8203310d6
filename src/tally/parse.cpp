/*
 * Turns the raw bytes of an answer into the texts of its RESULT and LINEERROR elements.
 * parseResult first converts the bytes to UTF-8, then drops control characters, then feeds the
 * text to expat, whose callbacks gather text in a ResultScan. If that gathers nothing and no
 * doctype was met, a plain search for the exact tags runs over the same cleaned text. Decoding has
 * to come before stripping, because every second byte of ASCII text in UTF-16 is zero and would be
 * dropped.
 */
#include "tally/parse.h"

#include <expat.h>

#include <memory>

#include "base/text.h"

namespace tavrix::tally {

std::string normalizeEncoding(std::string_view b) {
  // Both UTF-16 marks are two bytes long, so this keeps byte(0) and byte(1) in range; the longer
  // UTF-8 mark has its own size check.
  if (b.size() < 2) return std::string(b);
  auto byte = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  if (byte(0) == 0xFF && byte(1) == 0xFE) return decodeUTF16(b.substr(2), true);
  if (byte(0) == 0xFE && byte(1) == 0xFF) return decodeUTF16(b.substr(2), false);
  if (b.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
    return std::string(b.substr(3));
  return std::string(b);
}

std::string decodeUTF16(std::string_view b, bool littleEndian) {
  std::string out;
  out.reserve(b.size());
  // Rounding down is what ignores an odd last byte: 3 bytes give 1 unit.
  size_t units = b.size() / 2;
  auto unit = [&](size_t i) -> char32_t {
    auto lo = static_cast<unsigned char>(b[(2 * i) + (littleEndian ? 0 : 1)]);
    auto hi = static_cast<unsigned char>(b[(2 * i) + (littleEndian ? 1 : 0)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  for (size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      char32_t next = unit(i + 1);
      if (next >= 0xDC00 && next < 0xE000) {
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        appendRune(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // A lone high surrogate uses up one unit only, so the unit after it is still decoded by
    // itself.
    appendRune(out, u >= 0xD800 && u < 0xE000 ? char32_t{0xFFFD} : u);
  }
  return out;
}

std::string stripControlChars(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  for (char c : b) {
    auto u = static_cast<unsigned char>(c);
    // The unsigned value matters: as signed chars, the bytes of multi-byte UTF-8 characters would
    // be negative and be dropped.
    if (u >= 0x20 || c == '\t' || c == '\n' || c == '\r') out.push_back(c);
  }
  return out;
}

namespace {

// State shared by the expat callbacks, which reach it through the user data pointer. current is
// the name of the element opened last and is empty after any end tag; no stack of open elements is
// kept.
struct ResultScan {
  std::string current;
  std::string result;
  std::string lineError;
  bool refused = false;
  XML_Parser parser = nullptr;

  static std::string localUpper(const XML_Char* name) {
    std::string_view n(name);
    // Cuts any prefix, so udf:result is compared as RESULT.
    if (size_t colon = n.rfind(':'); colon != std::string_view::npos) n.remove_prefix(colon + 1);
    std::string out(n);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  static void onStart(void* self, const XML_Char* name, const XML_Char** /*attrs*/) {
    static_cast<ResultScan*>(self)->current = localUpper(name);
  }
  // Tally never sends a DTD; entity declarations in an answer only serve to
  // blow a few bytes up into megabytes of text.
  static void onDoctype(void* self, const XML_Char* /*name*/, const XML_Char* /*sysid*/,
                        const XML_Char* /*pubid*/, int /*hasInternalSubset*/) {
    auto* scan = static_cast<ResultScan*>(self);
    scan->refused = true;
    // A stop that cannot be resumed makes the running XML_Parse return an error, which ends the
    // feeding loop; refused sets this case apart from malformed input.
    XML_StopParser(scan->parser, XML_FALSE);
  }
  static void onEnd(void* self, const XML_Char* /*name*/) {
    // Text after a child element therefore belongs to no name: in <RESULT>a<B>b</B>c</RESULT> only
    // "a" is gathered.
    static_cast<ResultScan*>(self)->current.clear();
  }
  static void onText(void* self, const XML_Char* s, int len) {
    auto* scan = static_cast<ResultScan*>(self);
    // Appends because expat may deliver one text in several calls; the texts of repeated RESULT
    // elements are joined as well.
    if (scan->current == "RESULT") scan->result.append(s, static_cast<size_t>(len));
    if (scan->current == "LINEERROR") scan->lineError.append(s, static_cast<size_t>(len));
  }
};

}  // namespace

std::pair<std::string, std::string> parseResult(std::string_view bytes) {
  std::string cleaned = stripControlChars(normalizeEncoding(bytes));
  ResultScan scan;
  // The forced UTF-8 makes the parser take the bytes as they are, whatever
  // the declaration says; it stops at the first token it rejects.
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                      &XML_ParserFree);
  // If no parser could be created, the scan stays empty and the tag search below still runs.
  if (parser) {
    scan.parser = parser.get();
    XML_SetUserData(parser.get(), &scan);
    XML_SetStartDoctypeDeclHandler(parser.get(), &ResultScan::onDoctype);
    XML_SetElementHandler(parser.get(), &ResultScan::onStart, &ResultScan::onEnd);
    XML_SetCharacterDataHandler(parser.get(), &ResultScan::onText);
    // XML_Parse takes its length as an int, so the text goes in pieces that fit.
    constexpr size_t kPiece = 1 << 20;
    std::string_view rest = cleaned;
    while (true) {
      std::string_view piece = rest.substr(0, kPiece);
      rest.remove_prefix(piece.size());
      // The last argument marks the final piece. Empty input is still sent once, as an empty final
      // piece.
      if (XML_Parse(parser.get(), piece.data(), static_cast<int>(piece.size()), rest.empty()) !=
              XML_STATUS_OK ||
          rest.empty())
        break;
    }
  }
  // Must come before the tag search, which would otherwise read the elements of a refused
  // document.
  if (scan.refused) return {};
  // Text found this way is raw, so &amp; stays undecoded. If the parser gathered either text
  // before an error, that text is kept and no search is made.
  if (scan.result.empty() && scan.lineError.empty()) {
    scan.result = extractTag(cleaned, "RESULT");
    scan.lineError = extractTag(cleaned, "LINEERROR");
  }
  return {std::string(trimSpace(scan.result)), std::string(trimSpace(scan.lineError))};
}

std::string extractTag(std::string_view bytes, std::string_view tag) {
  std::string open = "<" + std::string(tag) + ">";
  std::string close = "</" + std::string(tag) + ">";
  size_t start = bytes.find(open);
  if (start == std::string_view::npos) return {};
  start += open.size();
  // Searching from start skips a closing tag that stands before the opening one.
  size_t end = bytes.find(close, start);
  if (end == std::string_view::npos) return {};
  return std::string(bytes.substr(start, end - start));
}

std::string stripTags(std::string_view text) {
  std::string out;
  // Counts nested brackets, so "<x<y>>" is dropped whole; a '<' that is never closed drops all the
  // text after it.
  int depth = 0;
  for (char c : text) {
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace tavrix::tally
