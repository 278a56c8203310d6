#include "applog/rotating_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/fd.h"
#include "base/fs.h"

namespace tavrix::applog {

const Error ErrFileClosed = Error::sentinel("file already closed");

Result<std::unique_ptr<Writer>> Writer::open(const std::string& dir, int64_t maxBytes, int keep) {
  // The log folder sits inside the configuration folder and is often the
  // first to create it; parents made here are owner-only, as the settings
  // writer would have made them.
  std::string parent = utf8Of(pathOf(dir).parent_path());
  if (auto st = parent.empty() ? Status{} : makeDirs(parent, 0700); !st)
    return fail(wrap("create log dir", st.error()));
  if (auto st = makeDirs(dir, 0755); !st) return fail(wrap("create log dir", st.error()));
  std::unique_ptr<Writer> w(new Writer(dir, maxBytes, keep));
  {
    MutexLock lock(w->mu_);
    if (auto st = w->openLive(); !st) return fail(st.error());
  }
  return w;
}

Writer::~Writer() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Writer::path(int index) const {
  std::string name = dir_ + "/agent.log";
  if (index > 0) name += "." + std::to_string(index);
  return name;
}

Status Writer::openLive() {
  std::string p = path(0);
  int fd = openFd(p, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return fail(wrap("open log", errnoError("open", p, errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail(wrap("stat log", errnoError("stat", p, e)));
  }
  fd_ = fd;
  size_ = st.st_size;
  return {};
}

Status Writer::rotate() {
  if (fd_ == kStale) return fail(wrap("close log for rotation", ErrFileClosed));
  if (::close(fd_) != 0) {
    // Linux frees the descriptor even when close fails, so it must never be
    // written again; the writer keeps a stale handle and every rotation it
    // needs fails the same way.
    int e = errno;
    fd_ = kStale;
    return fail(wrap("close log for rotation", errnoError("close", path(0), e)));
  }
  fd_ = -1;
  removeFile(path(keep_ - 1));
  for (int n = keep_ - 2; n >= 0; n--) {
    if (renameFile(path(n), path(n + 1)) != 0 && errno != ENOENT) {
      return fail(wrap("rotate log", errnoError("rename", path(n), errno)));
    }
  }
  return openLive();
}

Result<size_t> Writer::write(std::span<const char> p) {
  MutexLock lock(mu_);
  if (fd_ == -1) return fail(ErrFileClosed);
  if (size_ > 0 && size_ + static_cast<int64_t>(p.size()) > maxBytes_) {
    if (auto st = rotate(); !st) return fail(st.error());
  }
  if (fd_ == kStale) return fail(ErrFileClosed);
  size_t done = 0;
  while (done < p.size()) {
    ssize_t n = ::write(fd_, p.data() + done, p.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      size_ += static_cast<int64_t>(done);
      return fail(errnoError("write", path(0), e));
    }
    done += static_cast<size_t>(n);
  }
  size_ += static_cast<int64_t>(done);
  return done;
}

Status Writer::close() {
  MutexLock lock(mu_);
  if (fd_ == kStale) {
    fd_ = -1;
    return fail(ErrFileClosed);
  }
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return fail(errnoError("close", path(0), errno));
  return {};
}

}  // namespace tavrix::applog
