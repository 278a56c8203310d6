// flock(2): an advisory lock tied to the open file, so it goes with the
// process, and never shared with a child (O_CLOEXEC).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/instance_lock.h"

namespace tavrix {

struct InstanceLock::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

InstanceLock::InstanceLock(std::unique_ptr<Handle> h) : handle_(std::move(h)) {}
InstanceLock::~InstanceLock() = default;
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;

Result<std::optional<InstanceLock>> InstanceLock::tryAcquire(const std::string& path) {
  auto h = std::make_unique<Handle>();
  h->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (h->fd < 0) return fail(errnoError("open", path, errno));
  while (::flock(h->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>{};
    if (errno != EINTR) return fail(errnoError("lock", path, errno));
  }
  return std::optional<InstanceLock>{InstanceLock(std::move(h))};
}

}  // namespace tavrix
