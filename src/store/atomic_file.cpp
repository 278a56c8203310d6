#include "store/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/fd.h"
#include "base/file.h"
#include "base/fs.h"

namespace tavrix::store {

// A power cut must leave either the old file or the new one: the data is
// synced before the rename and the folder after it, so the rename itself
// reaches the disk.
Status writeFileAtomic(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  int fd = openFd(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return fail(errnoError("open", tmp, errno));
  auto abandon = [&](const char* op, int e) {
    removeFile(tmp);
    return fail(errnoError(op, tmp, e));
  };
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return abandon("write", e);
    }
    done += static_cast<size_t>(n);
  }
  int e = syncFd(fd) != 0 ? errno : 0;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) return abandon("write", e);
  if (renameFile(tmp, path) != 0) return abandon("rename", errno);
  std::string dir = utf8Of(pathOf(path).parent_path());
  return syncDir(dir.empty() ? "." : dir);
}

}  // namespace tavrix::store
