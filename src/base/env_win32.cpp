// Through the C runtime's wide environment, so getenv and the variables a
// child process inherits agree.
#include <cstdlib>

#include "base/env.h"
#include "base/win32.h"

namespace tavrix {

std::optional<std::string> getEnv(const std::string& name) {
  const wchar_t* v = ::_wgetenv(win32::widen(name).c_str());
  if (v == nullptr) return std::nullopt;
  return win32::narrow(v);
}

bool setEnv(const std::string& name, const std::string& value, bool overwrite) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  if (!overwrite && getEnv(name)) return true;
  // An empty value would remove the variable, which setenv does not do; the
  // C runtime has no way to hold an empty one.
  return ::_wputenv_s(win32::widen(name).c_str(), win32::widen(value).c_str()) == 0;
}

void unsetEnv(const std::string& name) { ::_wputenv_s(win32::widen(name).c_str(), L""); }

}  // namespace tavrix
