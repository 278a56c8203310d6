#include <windows.h>
// windows.h first: the shell's headers need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include "base/win32.h"
#include "store/config.h"

namespace tavrix::store {

// The roaming application-data folder, which follows the user between
// machines of a domain.
Result<std::string> DefaultConfigDir() {
  wchar_t* path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(hr)) {
    CoTaskMemFree(path);
    return fail(wrap("resolve user config dir", win32::error(static_cast<unsigned long>(hr))));
  }
  std::string dir = win32::narrow(path);
  CoTaskMemFree(path);
  return dir + "\\TavrixSyncAgent";
}

}  // namespace tavrix::store
