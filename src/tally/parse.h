// Reading Tally's answers: byte-order marks, UTF-16, the control characters
// Tally puts before built-in values (&#4;), the RESULT and LINEERROR
// elements of function answers, and the greeting text. Every function takes
// arbitrary bytes and never fails: bad input gives partial or empty text.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tavrix::tally {

// UTF-16 with a byte-order mark (either order) becomes UTF-8; a UTF-8 mark
// is dropped; anything else is returned unchanged.
std::string normalizeEncoding(std::string_view bytes);

// Pairs of bytes as UTF-16 code units, as UTF-8. An odd last byte is
// ignored; a lone surrogate becomes U+FFFD.
std::string decodeUTF16(std::string_view bytes, bool littleEndian);

// Drops bytes below 0x20 except tab, line feed and carriage return.
std::string stripControlChars(std::string_view bytes);

// The trimmed texts of the RESULT and LINEERROR elements: {result, lineError}.
// A document with a DTD gives neither.
std::pair<std::string, std::string> parseResult(std::string_view bytes);

// The raw bytes between the first exact <tag> and the next </tag>, or "".
std::string extractTag(std::string_view bytes, std::string_view tag);

// Text outside angle-bracket tags.
std::string stripTags(std::string_view text);

}  // namespace tavrix::tally
