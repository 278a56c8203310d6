/*
 * Lists a folder from the find data alone, with no second look at each entry.
 */
#include <windows.h>

#include "base/win32.h"
#include "store/spool/spool_list.h"

namespace tavrix::store {

Result<std::vector<SpoolEntry>> listSpool(const std::string& dir) {
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(win32::widen(dir + "/*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return fail(win32::error("open", dir, GetLastError()));
  std::vector<SpoolEntry> entries;
  do {
    std::string name = win32::narrow(fd.cFileName);
    // In a do-while loop, continue still runs the condition, so the search moves on.
    if (name == "." || name == "..") continue;
    SpoolEntry e{dir + "/" + name};
    e.size = (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    // 100 ns steps since 1601, to the Unix epoch.
    auto ticks = (static_cast<uint64_t>(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                 fd.ftLastWriteTime.dwLowDateTime;
    // For example, 116444736010000005 leaves 10000005 steps, which makes 1 second and 500
    // nanoseconds.
    ticks -= 116444736000000000ULL;
    e.mtime.tv_sec = static_cast<time_t>(ticks / 10000000);
    e.mtime.tv_nsec = static_cast<long>((ticks % 10000000) * 100);
    // Links are not files of ours, as lstat would tell on POSIX.
    e.file = (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    entries.push_back(std::move(e));
  } while (FindNextFileW(h, &fd));
  // The code is taken before FindClose, which may overwrite it; only ERROR_NO_MORE_FILES means the
  // listing is complete.
  DWORD code = GetLastError();
  FindClose(h);
  if (code != ERROR_NO_MORE_FILES) return fail(win32::error("readdirent", dir, code));
  return entries;
}

}  // namespace tavrix::store
