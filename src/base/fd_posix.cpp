/*
 * Forwards to open, fsync, unlink and rename, leaving errno as they set it; openFd adds O_CLOEXEC
 * so that a program started by exec does not receive the descriptor.
 */
#include <unistd.h>

#include <cstdio>

#include "base/fd.h"

namespace tavrix {

int openFd(const std::string& path, int flags, int mode) {
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

int syncFd(int fd) { return ::fsync(fd); }

int removeFile(const std::string& path) { return ::unlink(path.c_str()); }

int renameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

}  // namespace tavrix
