#include <windows.h>
// windows.h first: the shell's headers need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include "base/win32.h"
#include "shell/web/downloads.h"

namespace tavrix::webshell {

std::string defaultDownloads() {
  wchar_t* path = nullptr;
  std::string dir = "Downloads";
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &path)))
    dir = win32::narrow(path);
  CoTaskMemFree(path);
  return dir;
}

}  // namespace tavrix::webshell
