// Start at login on Windows: a value under the user's Run key, named after
// the entry's id, holding the command line; Windows runs it at sign-in.
#include <windows.h>

#include "app/autostart.h"
#include "base/win32.h"

namespace tavrix {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

Status writeAutostart(const AutostartEntry& e) {
  std::wstring value = win32::widen(runCommandLine(e));
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                               &key, nullptr);
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExW(key, win32::widen(e.id).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS)
    return fail(wrap("write autostart entry", win32::error(static_cast<unsigned long>(rc))));
  return {};
}

Status removeAutostart(const std::string& id) {
  LSTATUS rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, win32::widen(id).c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
    return fail(wrap("remove autostart entry", win32::error(static_cast<unsigned long>(rc))));
  return {};
}

}  // namespace tavrix
