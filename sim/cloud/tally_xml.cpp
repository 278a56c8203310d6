/*
 * Turns XML bytes arriving in pieces of any size into element events, and such events into flat
 * records. Bytes pass through push(), which settles the encoding once, then fromUTF16() where
 * needed, filtered(), and parse(), where expat calls the handler. A stage keeps what the end of a
 * piece cut in two until the next call, so a document must be closed with finish() for the
 * leftovers to be judged. The first error is kept in err and returned by later pushes.
 */
#include "sim/cloud/tally_xml.h"

#include <expat.h>

#include <cstdint>
#include <optional>

#include "base/text.h"

namespace tavrix::cloudsim {

// Outside the anonymous namespace: Impl, which has external linkage, holds one.
enum class Encoding : uint8_t { Unknown, UTF8, UTF16LE, UTF16BE };

namespace {

// The value of one digit of a character reference; -1 when it is not one.
int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool allowedControl(uint32_t c) { return c == 0x9 || c == 0xA || c == 0xD; }

}  // namespace

struct TallyXmlParser::Impl {
  Handler& h;
  // Naming the encoding overrides the one in the XML declaration, so a document converted from
  // UTF-16 still parses when it declares UTF-16.
  XML_Parser p = XML_ParserCreate("UTF-8");
  Encoding enc = Encoding::Unknown;
  std::string head;     // first bytes while the encoding is unknown
  std::string carry16;  // an odd byte of UTF-16 held for the next piece
  uint32_t highSurrogate = 0;
  std::string entityTail;  // a possible "&#…;" cut at the end of a piece
  std::optional<Error> err;

  explicit Impl(Handler& handler) : h(handler) {
    // Expat gives this pointer back to the captureless lambdas below, so an Impl must stay at one
    // address.
    XML_SetUserData(p, this);
    XML_SetElementHandler(
        p,
        [](void* self, const XML_Char* name, const XML_Char** attrs) {
          static_cast<Impl*>(self)->h.start(name, attrs);
        },
        [](void* self, const XML_Char* name) { static_cast<Impl*>(self)->h.end(name); });
    // Expat may deliver one run of text in several calls, so a handler has to append.
    XML_SetCharacterDataHandler(p, [](void* self, const XML_Char* s, int len) {
      static_cast<Impl*>(self)->h.text(std::string_view(s, static_cast<size_t>(len)));
    });
  }
  ~Impl() { XML_ParserFree(p); }

  Status fail(std::string what) {
    err = Error::make(std::move(what));
    return tavrix::fail(*err);
  }

  Status parse(std::string_view utf8, bool final) {
    if (XML_Parse(p, utf8.data(), static_cast<int>(utf8.size()), final ? 1 : 0) == XML_STATUS_OK)
      return {};
    // Expat counts columns from 0, hence the + 1. The position is in the filtered UTF-8 text, so a
    // reference dropped earlier on the line shifts it.
    return fail(fmt::format("{} at line {}, column {}", XML_ErrorString(XML_GetErrorCode(p)),
                            XML_GetCurrentLineNumber(p), XML_GetCurrentColumnNumber(p) + 1));
  }

  // Drops references to forbidden control characters; keeps a reference
  // cut by the end of the piece for the next one.
  Status filtered(std::string_view s, bool final) {
    std::string in;
    if (!entityTail.empty()) {
      in = std::move(entityTail);
      entityTail.clear();
      in.append(s);
      s = in;
    }
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
      size_t amp = s.find('&', i);
      if (amp == std::string_view::npos) {
        out.append(s.substr(i));
        break;
      }
      out.append(s.substr(i, amp - i));
      size_t semi = s.find(';', amp);
      // A '&' without ';' may be a reference cut by the piece, so a tail of up to 11 bytes waits.
      // A longer one is past the length decoded below, and at the end of the document expat judges
      // what is there.
      if (semi == std::string_view::npos && !final && s.size() - amp < 12) {
        entityTail.assign(s.substr(amp));
        break;
      }
      std::optional<uint32_t> code;
      // With ';' at most 10 bytes after '&' there are at most 8 decimal or 7 hex digits, so v
      // cannot overflow. "&#x4;" has the single digit "4" and gives 4.
      if (semi != std::string_view::npos && semi - amp <= 10 && s.size() > amp + 2 &&
          s[amp + 1] == '#') {
        bool hex = s[amp + 2] == 'x';
        std::string_view digits = s.substr(amp + (hex ? 3 : 2), semi - amp - (hex ? 3 : 2));
        uint32_t v = 0;
        bool ok = !digits.empty();
        for (char c : digits) {
          int d = digitValue(c, hex);
          if (d < 0)
            ok = false;
          else
            v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        }
        if (ok) code = v;
      }
      if (code && *code < 0x20 && !allowedControl(*code)) {
        i = semi + 1;  // dropped
      } else {
        // Copying just the '&' is enough: the rest of the reference follows as plain text on the
        // next turn.
        out.push_back('&');
        i = amp + 1;
      }
    }
    return parse(out, final);
  }

  Status fromUTF16(std::string_view s, bool final) {
    std::string in;
    if (!carry16.empty()) {
      in = std::move(carry16);
      carry16.clear();
      in.append(s);
      s = in;
    }
    std::string out;
    out.reserve((s.size() / 2) + 8);
    // Rounds down to whole 16-bit units: of 5 bytes 4 are decoded and the last waits in carry16.
    size_t n = s.size() & ~size_t{1};
    for (size_t i = 0; i < n; i += 2) {
      auto b0 = static_cast<unsigned char>(s[i]);
      auto b1 = static_cast<unsigned char>(s[i + 1]);
      uint32_t u = enc == Encoding::UTF16LE ? (b0 | (b1 << 8)) : ((b0 << 8) | b1);
      // The short cut must not be taken while a high surrogate waits, or that surrogate would not
      // be replaced by U+FFFD.
      if (u < 0x80 && highSurrogate == 0) {
        out.push_back(static_cast<char>(u));
        continue;
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (highSurrogate != 0) appendRune(out, 0xFFFD);
        highSurrogate = u;
        continue;
      }
      if (u >= 0xDC00 && u <= 0xDFFF) {
        if (highSurrogate == 0) {
          appendRune(out, 0xFFFD);
        } else {
          // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          appendRune(out, 0x10000 + ((highSurrogate - 0xD800) << 10) + (u - 0xDC00));
          highSurrogate = 0;
        }
        continue;
      }
      if (highSurrogate != 0) {
        appendRune(out, 0xFFFD);
        highSurrogate = 0;
      }
      appendRune(out, u);
    }
    if (n < s.size()) carry16.assign(s.substr(n));
    if (final && (!carry16.empty() || highSurrogate != 0))
      return fail("truncated UTF-16 text at the end");
    return filtered(out, final);
  }

  Status push(std::string_view s, bool final) {
    if (err) return tavrix::fail(*err);
    if (enc == Encoding::Unknown) {
      head.append(s);
      // The longest mark has three bytes, so four are enough to decide; a shorter document is
      // decided when finish() pushes with final set.
      if (head.size() < 4 && !final) return {};
      std::string_view hv = head;
      if (hv.starts_with("\xFF\xFE")) {
        enc = Encoding::UTF16LE;
        hv.remove_prefix(2);
      } else if (hv.starts_with("\xFE\xFF")) {
        enc = Encoding::UTF16BE;
        hv.remove_prefix(2);
      } else if (hv.size() >= 2 && hv[0] == '<' && hv[1] == '\0') {
        enc = Encoding::UTF16LE;  // no mark, but plainly UTF-16
      } else if (hv.size() >= 2 && hv[0] == '\0' && hv[1] == '<') {
        enc = Encoding::UTF16BE;
      } else {
        enc = Encoding::UTF8;
        if (hv.starts_with("\xEF\xBB\xBF")) hv.remove_prefix(3);
      }
      // hv points into head, so the remainder is copied before head is cleared.
      std::string rest(hv);
      head.clear();
      return push2(rest, final);
    }
    return push2(s, final);
  }

  Status push2(std::string_view s, bool final) {
    if (enc == Encoding::UTF8) return filtered(s, final);
    return fromUTF16(s, final);
  }
};

TallyXmlParser::TallyXmlParser(Handler& h) : impl_(std::make_unique<Impl>(h)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
TallyXmlParser::~TallyXmlParser() = default;

Status TallyXmlParser::feed(std::string_view bytes) { return impl_->push(bytes, false); }
Status TallyXmlParser::finish() {
  if (impl_->enc == Encoding::Unknown && impl_->head.empty())
    return impl_->fail("no XML in the file");
  return impl_->push({}, true);
}

Status parseTallyXml(std::string_view doc, TallyXmlParser::Handler& h) {
  TallyXmlParser p(h);
  if (auto st = p.feed(doc); !st) return st;
  return p.finish();
}

// An element of the wanted name inside an open object starts no second object. Attributes get an
// '@' so that NAME as an attribute ("@NAME") and NAME as a child stay apart.
void CollectionReader::start(std::string_view name, const char** attrs) {
  depth_++;
  if (objectDepth_ < 0 && name == element_) {
    objectDepth_ = depth_;
    TallyObject obj;
    for (const char** a = attrs; a != nullptr && *a != nullptr; a += 2)
      obj["@" + std::string(a[0])] = a[1];
    objects.push_back(std::move(obj));
  } else if (objectDepth_ > 0 && depth_ == objectDepth_ + 1) {
    field_ = name;
    value_.clear();
  }
}

// Text of elements nested in a direct child is gathered into that child's value, and a repeated
// child replaces the earlier one. The depth comparisons need the closing element's own depth, so
// depth_ drops last.
void CollectionReader::end(std::string_view /*name*/) {
  if (objectDepth_ > 0 && depth_ == objectDepth_ + 1 && !field_.empty()) {
    objects.back()[field_] = std::string(trimSpace(value_));
    field_.clear();
  }
  if (depth_ == objectDepth_) objectDepth_ = -1;
  depth_--;
}

void CollectionReader::text(std::string_view s) {
  if (!field_.empty()) value_.append(s);
}

// For " 1,250.5" whole is 1250 and frac 5, padded to 50, giving 125050. Digits after the second
// decimal are cut, not rounded: "1.999" gives 199. A lone sign or a second dot gives nullopt.
std::optional<int64_t> parseAmount(std::string_view s) {
  s = trimSpace(s);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int64_t whole = 0;
  int64_t frac = 0;
  int fracDigits = 0;
  bool seenDot = false;
  bool any = false;
  for (char c : s) {
    if (c == ',') continue;
    if (c == '.' && !seenDot) {
      seenDot = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any = true;
    if (!seenDot)
      whole = whole * 10 + (c - '0');
    else if (fracDigits < 2) {
      frac = frac * 10 + (c - '0');
      fracDigits++;
    }
  }
  if (!any) return std::nullopt;
  while (fracDigits < 2) {
    frac *= 10;
    fracDigits++;
  }
  int64_t v = (whole * 100) + frac;
  return neg ? -v : v;
}

std::string formatAmount(int64_t h) {
  bool neg = h < 0;
  // Negating h + 1 and adding 1 back as unsigned avoids the overflow that -h has for the smallest
  // int64_t.
  uint64_t a = neg ? static_cast<uint64_t>(-(h + 1)) + 1 : static_cast<uint64_t>(h);
  return fmt::format("{}{}.{:02}", neg ? "-" : "", a / 100, a % 100);
}

}  // namespace tavrix::cloudsim
