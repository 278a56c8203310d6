/*
 * Turns text and durations into the exact spellings the program shows and sends, and compares text
 * without regard to case. Two functions carry the UTF-8 work: decodeRune reads one code point with
 * its length and appendRune writes one. Quoting, validation, trimming and case-insensitive
 * comparison walk a string by that length, which is at least 1 even for a bad byte, so their loops
 * end on any input. URL escaping and ASCII lower-casing go byte by byte instead. Nothing here
 * changes shared state.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace tavrix {

namespace {

bool isPrint(char32_t r) {
  if (r < 0x20 || r == 0x7f) return false;
  if (r < 0x7f) return true;
  if (r >= 0x80 && r <= 0xa0) return false;
  if (r == 0xad || r == 0x1680 || r == 0x3000 || r == 0xfeff) return false;
  if ((r >= 0x2000 && r <= 0x200f) || (r >= 0x2028 && r <= 0x202f) || (r >= 0x205f && r <= 0x206f))
    return false;
  if (r >= 0xd800 && r <= 0xf8ff) return false;  // surrogates, private use
  if (r >= 0xfff9 && r <= 0xfffb) return false;
  // The mask ignores the plane and the lowest bit, so this catches the last two code points of
  // every plane, such as 0xFFFF and 0x1FFFE.
  if ((r & 0xfffe) == 0xfffe) return false;  // non-characters
  if (r >= 0xe0000) return false;            // tags, private-use planes
  return r <= 0x10ffff;
}

bool isSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000: return true;
    // The range stops at 0x200A: the zero-width space 0x200B is not white space here, though
    // isPrint rejects it.
    default: return r >= 0x2000 && r <= 0x200a;
  }
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

void appendPercent(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

// Requires i < s.size(), since the lead byte is read unchecked. Later bytes go through cont, which
// tests the remaining length first, so a sequence cut off by the end of s counts as invalid.
std::pair<char32_t, size_t> decodeRune(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  size_t left = s.size() - i;
  unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  auto cont = [&](size_t k) { return k < left && (b(k) & 0xc0) == 0x80; };
  // Leads 0xC0 and 0xC1 are left out because they could only spell ASCII in two bytes. For C3 A9
  // the result is 0x03 << 6 | 0x29 = 0xE9.
  if (c >= 0xc2 && c <= 0xdf && cont(1)) return {char32_t((c & 0x1f) << 6 | (b(1) & 0x3f)), 2};
  if (c >= 0xe0 && c <= 0xef && cont(1) && cont(2)) {
    char32_t r = (c & 0x0f) << 12 | (b(1) & 0x3f) << 6 | (b(2) & 0x3f);
    // Refuses values that fit in two bytes, and surrogates: ED A0 80 has the right bit pattern but
    // gives 0xD800.
    if (r >= 0x800 && (r < 0xd800 || r > 0xdfff)) return {r, 3};
  }
  if (c >= 0xf0 && c <= 0xf4 && cont(1) && cont(2) && cont(3)) {
    char32_t r = (c & 0x07) << 18 | (b(1) & 0x3f) << 12 | (b(2) & 0x3f) << 6 | (b(3) & 0x3f);
    if (r >= 0x10000 && r <= 0x10ffff) return {r, 4};
  }
  // The length tells a bad byte from a genuine U+FFFD, which is encoded as EF BF BD and returns
  // length 3. Callers that care must test both values.
  return {0xfffd, 1};
}

void appendRune(std::string& out, char32_t r) {
  // Replacing surrogates and values past the last code point keeps the output valid UTF-8 whatever
  // r is.
  if (r > 0x10ffff || (r >= 0xd800 && r <= 0xdfff)) r = 0xfffd;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xc0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xe0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  }
}

bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = decodeRune(s, i);
    if (r == 0xfffd && n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
    i += n;
  }
  return true;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = decodeRune(s, i);
    if (r == 0xfffd && n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      // A byte that does not decode is shown by its own value, so \xff stays distinguishable from
      // a real replacement character.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    i += n;
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (isPrint(r)) {
      appendRune(out, r);
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < ' ' || r == 0x7f)
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
          else if (r < 0x10000)
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
          else
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
      }
    }
  }
  out += '"';
  return out;
}

std::string formatDuration(std::chrono::nanoseconds d) {
  // Go's time.Duration.String, written back to front.
  char buf[32];
  size_t w = sizeof buf;
  int64_t v = d.count();
  bool neg = v < 0;
  // Negating as unsigned also works for the smallest int64_t, whose positive counterpart does not
  // fit in the signed type.
  uint64_t u = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);

  // Writes the lowest prec digits of val as a fraction and returns the rest. Zeros are skipped
  // until the first non-zero digit from the right: 1500 with prec 3 writes ".5" and returns 1,
  // while 1000 writes nothing, not even the point.
  auto fmtFrac = [&](uint64_t val, int prec) {
    bool print = false;
    for (int i = 0; i < prec; i++) {
      uint64_t digit = val % 10;
      print = print || digit != 0;
      if (print) buf[--w] = static_cast<char>(digit + '0');
      val /= 10;
    }
    if (print) buf[--w] = '.';
    return val;
  };
  auto fmtInt = [&](uint64_t val) {
    if (val == 0) {
      buf[--w] = '0';
      return;
    }
    while (val > 0) {
      buf[--w] = static_cast<char>((val % 10) + '0');
      val /= 10;
    }
  };

  if (u < 1000000000ULL) {
    int prec = 0;
    w--;
    buf[w] = 's';
    w--;
    if (u == 0) return "0s";
    if (u < 1000ULL) {
      prec = 0;
      buf[w] = 'n';
    } else if (u < 1000000ULL) {
      prec = 3;
      // "µs": the micro sign takes two bytes.
      w--;
      buf[w] = '\xc2';
      buf[w + 1] = '\xb5';
    } else {
      prec = 6;
      buf[w] = 'm';
    }
    u = fmtFrac(u, prec);
    fmtInt(u);
  } else {
    // Units are added only as far as needed, but smaller ones stay once a larger one appears. For
    // 3605 seconds this writes "5s", then 60 minutes leave "0m" and "1h", giving "1h0m5s".
    buf[--w] = 's';
    u = fmtFrac(u, 9);
    fmtInt(u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      fmtInt(u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        fmtInt(u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return {buf + w, sizeof buf - w};
}

std::chrono::nanoseconds roundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds m) {
  if (m.count() <= 0) return d;
  int64_t r = d.count() % m.count();
  if (d.count() < 0) {
    // Works with the size of the remainder, so negative values mirror positive ones: -1235ms to
    // 10ms has r = 5ms and becomes -1235 - 10 + 5 = -1240ms.
    r = -r;
    if (r + r < m.count()) return d + std::chrono::nanoseconds(r);
    return d - m + std::chrono::nanoseconds(r);
  }
  if (r + r < m.count()) return d - std::chrono::nanoseconds(r);
  return d + m - std::chrono::nanoseconds(r);
}

std::string pathEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // Go's PathEscape keeps the sub-delimiters that are legal in a segment.
    if (unreserved(c) || c == '$' || c == '&' || c == '+' || c == ',' || c == ':' || c == ';' ||
        c == '=' || c == '@')
      out += static_cast<char>(c);
    else
      appendPercent(out, c);
  }
  return out;
}

// A literal plus sign is not unreserved and becomes %2B, which keeps it apart from the "+" that
// stands for a space.
std::string queryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c))
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      appendPercent(out, c);
  }
  return out;
}

std::string encodeQuery(const std::multimap<std::string, std::string>& values) {
  std::string out;
  for (const auto& [k, v] : values) {  // std::multimap orders keys bytewise
    // Testing out is enough to spot the first pair, because even an empty key and value leave "="
    // behind.
    if (!out.empty()) out += '&';
    out += queryEscape(k);
    out += '=';
    out += queryEscape(v);
  }
  return out;
}

// The result is a view into the caller's storage, so it must not outlive it. An invalid byte
// decodes to 0xFFFD, which is not a space, and is therefore kept.
std::string_view trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    auto [r, n] = decodeRune(s, start);
    if (!isSpace(r)) break;
    start += n;
  }
  // Scans forward and remembers the end of the last non-space rune, which avoids decoding UTF-8
  // backwards. For all-space input end stays equal to start and the result is empty.
  size_t end = start;
  for (size_t i = start; i < s.size();) {
    auto [r, n] = decodeRune(s, i);
    i += n;
    if (!isSpace(r)) end = i;
  }
  return s.substr(start, end - start);
}

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool hasPrefix(std::string_view s, std::string_view prefix) {
  // substr clamps the count, so an s shorter than the prefix simply compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

namespace {
struct FoldPair {
  char32_t from, to;
};
// Must stay sorted by from, because simpleFold finds entries by binary search.
constexpr FoldPair kFold[] = {
#include "base/casefold_table.inc"
};
}  // namespace

char32_t simpleFold(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  const auto* it = std::ranges::lower_bound(kFold, r, {}, &FoldPair::from);
  if (it != std::end(kFold) && it->from == r) return it->to;
  return r;
}

// Each side advances by its own length, since characters that fold together can differ in size:
// the Kelvin sign takes three bytes and "k" one.
bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    auto [ra, na] = decodeRune(a, i);
    auto [rb, nb] = decodeRune(b, j);
    if (ra != rb && simpleFold(ra) != simpleFold(rb)) return false;
    i += na;
    j += nb;
  }
  return i == a.size() && j == b.size();
}

}  // namespace tavrix
