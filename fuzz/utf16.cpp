// UTF-16 and byte-order marks in Tally's answers. Decoding any bytes gives
// valid UTF-8, and valid UTF-8 written as UTF-16 (either order, with its
// mark) reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz/check.h"
#include "tally/parse.h"

using namespace tavrix;

namespace {

// Opens with the byte-order mark, then writes one 16-bit unit per code point, or two above U+FFFF.
// U+1F600 less 0x10000 is 0xF600: the top bits give 0xD800 + 0x3D = 0xD83D, the low ten 0xDC00 +
// 0x200 = 0xDE00. The caller passes only input that validUTF8 accepts.
std::string toUTF16(std::string_view utf8, bool littleEndian) {
  std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  auto unit = [&](char16_t u) {
    char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += littleEndian ? lo : hi;
    out += littleEndian ? hi : lo;
  };
  for (size_t i = 0; i < utf8.size();) {
    auto [r, n] = decodeRune(utf8, i);
    i += n;
    if (r >= 0x10000) {
      r -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (r >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(r));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  for (bool le : {true, false}) FUZZ_CHECK(validUTF8(tally::decodeUTF16(in, le)));

  std::string normal = tally::normalizeEncoding(in);
  bool marked = in.starts_with("\xFF\xFE") || in.starts_with("\xFE\xFF");
  if (marked) FUZZ_CHECK(validUTF8(normal));
  if (!marked && !in.starts_with("\xEF\xBB\xBF")) FUZZ_CHECK(normal == in);

  if (validUTF8(in)) {
    // Input that itself opens with U+FEFF counts too, so only the one mark that toUTF16 put in
    // front may be dropped.
    for (bool le : {true, false}) FUZZ_CHECK(tally::normalizeEncoding(toUTF16(in, le)) == in);
  }

  std::string stripped = tally::stripControlChars(in);
  FUZZ_CHECK(stripped.size() <= in.size());
  for (char c : stripped) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and fail the
    // comparison.
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r');
  }
  return 0;
}
