/*
 * Lists a folder with readdir and takes each entry's size, time and kind from lstat, so a link is
 * described itself, not its target.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "store/spool/spool_list.h"

namespace tavrix::store {

Result<std::vector<SpoolEntry>> listSpool(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return fail(errnoError("open", dir, errno));
  std::vector<SpoolEntry> entries;
  errno = 0;
  while (const dirent* ent = ::readdir(d.get())) {
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    SpoolEntry e{dir + "/" + std::string(name)};
    struct stat st {};
    if (::lstat(e.path.c_str(), &st) == 0) {
      e.size = st.st_size;
      e.mtime = st.st_mtim;
      e.file = S_ISREG(st.st_mode);
      entries.push_back(std::move(e));
    }
    // A failed lstat leaves errno set, and readdir signals its normal end only by null with errno
    // still zero.
    errno = 0;
  }
  if (errno != 0) return fail(errnoError("readdirent", dir, errno));
  return entries;
}

}  // namespace tavrix::store
