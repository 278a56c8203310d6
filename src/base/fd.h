// Descriptor-level file calls over UTF-8 paths, for the few writers that
// keep a raw descriptor: never inherited by child processes, and binary on
// Windows. Each returns what its POSIX namesake does (-1 with errno set).
#pragma once

#include <fcntl.h>

#include <string>

namespace tavrix {

int openFd(const std::string& path, int flags, int mode = 0600);
// Flushes the file's bytes to the disk.
int syncFd(int fd);
int removeFile(const std::string& path);
// Replaces `to`; on Windows it fails while another program holds `to` open.
int renameFile(const std::string& from, const std::string& to);

}  // namespace tavrix
