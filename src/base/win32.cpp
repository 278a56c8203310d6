/*
 * Converts between UTF-8 and UTF-16 and turns Windows error codes into Error values, using narrow
 * to bring the system's message into UTF-8.
 */
#include "base/win32.h"

#include <windows.h>

#include <cctype>

namespace tavrix::win32 {

std::wstring widen(std::string_view utf8) {
  // The conversion call treats a length of zero as an error, so empty input is answered here.
  if (utf8.empty()) return {};
  // The first call only measures; the second fills a buffer of that size. With an explicit length
  // no terminator is needed or counted.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

Error error(unsigned long code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string s = n > 0 ? narrow({buf, n}) : "windows error " + std::to_string(code);
  // The system allocated buf, so it is released here, after narrow has copied the text out.
  LocalFree(buf);
  // System messages end in a full stop and line break, which would spoil a longer sentence:
  // "Access is denied.\r\n" ends up as "access is denied".
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' '))
    s.pop_back();
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return Error::make(std::move(s));
}

Error error(std::string_view op, std::string_view path, unsigned long code) {
  Error inner = error(code);
  return Error::withCause(fmt::format("{} {}: {}", op, path, inner.text()), inner);
}

}  // namespace tavrix::win32
