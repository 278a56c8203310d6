// Text helpers in the forms the program's messages and formats use: Go-style
// %q quoting, compact durations, URL escaping, Unicode-aware trimming and
// simple case folding.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrix {

// Double-quoted with Go's escapes (\", \\, \n, \t, \x.., \u....).
std::string quote(std::string_view s);

// 1h0m5s, 2m3.5s, 12.34s, 450ms, 1.5µs, 0s.
std::string formatDuration(std::chrono::nanoseconds d);
// Rounds half away from zero to a multiple of m (m > 0).
std::chrono::nanoseconds roundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds m);

// Escapes s so it can be placed in one URL path segment ("/" becomes %2F).
std::string pathEscape(std::string_view s);
// Escapes s as a query component (space becomes "+").
std::string queryEscape(std::string_view s);
// "a=1&b=x+y": keys in ascending byte order, values in the order added.
std::string encodeQuery(const std::multimap<std::string, std::string>& values);

// Removes leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);
std::string toLowerASCII(std::string_view s);
bool hasPrefix(std::string_view s, std::string_view prefix);

// Decodes one UTF-8 code point at s[i]; returns {rune, length}. Invalid
// input gives {0xFFFD, 1}.
std::pair<char32_t, size_t> decodeRune(std::string_view s, size_t i);
void appendRune(std::string& out, char32_t r);
bool validUTF8(std::string_view s);

// The simple case folding of r (Unicode CaseFolding C+S).
char32_t simpleFold(char32_t r);
// Equal under simple case folding, like Go's strings.EqualFold.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace tavrix
