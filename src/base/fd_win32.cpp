/*
 * Gives Windows file calls POSIX-style results. Opening and flushing use the C runtime, which sets
 * errno itself; deleting and renaming use the Win32 API, so their error code is translated by
 * errnoOf before -1 is returned.
 */
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "base/fd.h"
#include "base/win32.h"

namespace tavrix {

namespace {

// The errno a POSIX caller tests for, from Windows' own code.
int errnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    // Codes not listed above also read as EACCES.
    default: return EACCES;
  }
}

}  // namespace

int openFd(const std::string& path, int flags, int mode) {
  // Only the owner's write bit counts: 0600 gives a writable file, 0400 a read-only one.
  int pmode = (mode & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD;
  return ::_wopen(win32::widen(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, pmode);
}

int syncFd(int fd) { return ::_commit(fd); }

int removeFile(const std::string& path) {
  if (DeleteFileW(win32::widen(path).c_str())) return 0;
  errno = errnoOf(GetLastError());
  return -1;
}

int renameFile(const std::string& from, const std::string& to) {
  if (MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  errno = errnoOf(GetLastError());
  return -1;
}

}  // namespace tavrix
