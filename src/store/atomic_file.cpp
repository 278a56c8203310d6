#include "store/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/file.h"

namespace tavrix::store {

// A power cut must leave either the old file or the new one: the data is
// synced before the rename and the folder after it, so the rename itself
// reaches the disk.
Status writeFileAtomic(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errnoError("open", tmp, errno));
  auto abandon = [&](const char* op, int e) {
    ::unlink(tmp.c_str());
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
  int e = ::fsync(fd) != 0 ? errno : 0;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) return abandon("write", e);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon("rename", errno);
  std::string dir = std::filesystem::path(path).parent_path().string();
  return syncDir(dir.empty() ? "." : dir);
}

}  // namespace tavrix::store
