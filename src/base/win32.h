// Windows only: the UTF-8 the core speaks to and from the UTF-16 Windows
// takes, and Windows' error codes as errors.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrix::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Windows' own sentence for code, lower-cased like errnoError's.
Error error(unsigned long code);
// "op path: sentence", the sentence its cause.
Error error(std::string_view op, std::string_view path, unsigned long code);

}  // namespace tavrix::win32
