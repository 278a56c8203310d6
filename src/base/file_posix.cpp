/*
 * Carries out the file calls on POSIX descriptors. A FileReader or FileWriter exists only after
 * its open has succeeded; it then holds one descriptor, and an fd_ of -1 marks it closed for its
 * later calls. Failures become errors that name the step, the path and the errno. The calls by
 * path open and close what they need themselves, and moveFile falls back on the reader and writer
 * when a rename cannot cross file systems.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"

namespace tavrix {

Result<std::unique_ptr<FileReader>> FileReader::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errnoError("open", path, errno));
  return std::unique_ptr<FileReader>(new FileReader(fd, path));
}

FileReader::~FileReader() { (void)close(); }

Result<size_t> FileReader::read(std::span<char> buf) {
  if (fd_ < 0) return fail(errnoError("read", path_, EBADF));
  // A signal that arrives before any byte was read gives EINTR, so the read is tried again. A
  // short count is passed on as it is, and 0 means the end of the file to loops such as
  // readFile's.
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(errnoError("read", path_, errno));
  }
}

Status FileReader::close() {
  if (fd_ < 0) return {};
  // fd_ is cleared before the close, so even after a failed close the destructor does not close
  // the same number again, which by then may belong to another file.
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errnoError("close", path_, errno));
  return {};
}

Result<std::unique_ptr<FileWriter>> FileWriter::create(const std::string& path, mode_t mode,
                                                       Existing existing) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  switch (existing) {
    case Existing::truncate: flags |= O_TRUNC; break;
    case Existing::append: flags |= O_APPEND; break;
    case Existing::fail: flags |= O_EXCL; break;
  }
  // The mode counts only when this call creates the file; one already there keeps its own bits.
  int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) return fail(errnoError("open", path, errno));
  return std::unique_ptr<FileWriter>(new FileWriter(fd, path));
}

Result<std::unique_ptr<FileWriter>> FileWriter::createTemp(const std::string& dir,
                                                           const std::string& prefix) {
  std::string path = dir + "/" + prefix + "XXXXXX";
  // mkostemp writes the name it chose over the six X's, so path holds the real name only after
  // this call.
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return fail(errnoError("create temp file in", dir, errno));
  return std::unique_ptr<FileWriter>(new FileWriter(fd, path));
}

FileWriter::~FileWriter() { (void)close(); }

Status FileWriter::write(std::span<const char> data) {
  if (fd_ < 0) return fail(errnoError("write", path_, EBADF));
  // The kernel may take only part of the data: if it takes 40960 of 65536 bytes, the next turn
  // writes the remaining 24576.
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoError("write", path_, errno));
    }
    data = data.subspan(static_cast<size_t>(n));
  }
  return {};
}

Status FileWriter::sync() {
  if (fd_ < 0) return fail(errnoError("sync", path_, EBADF));
  if (::fsync(fd_) != 0) return fail(errnoError("sync", path_, errno));
  return {};
}

Status FileWriter::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errnoError("close", path_, errno));
  return {};
}

namespace {

Status syncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return fail(errnoError("open", path, errno));
  int rc = ::fsync(fd);
  // Saved at once, because the close below may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(errnoError("sync", path, err));
  return {};
}

}  // namespace

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fail(errnoError("remove", path, errno));
  return {};
}

Status renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(errnoError("rename", from, errno));
  return {};
}

Status syncFile(const std::string& path) { return syncPath(path, 0); }

// O_DIRECTORY makes the open fail with ENOTDIR when dir is not a folder.
Status syncDir(const std::string& dir) { return syncPath(dir, O_DIRECTORY); }

Status moveFile(const std::string& from, const std::string& to, mode_t mode) {
  // The mode is set before the rename, so the file does not appear at its new name with its old
  // bits.
  if (::chmod(from.c_str(), mode) != 0) return fail(errnoError("chmod", from, errno));
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  // Only EXDEV, a target on another file system, leads to the copy below.
  if (errno != EXDEV) return fail(errnoError("rename", to, errno));
  auto in = FileReader::open(from);
  if (!in) return fail(in.error());
  auto out = FileWriter::create(to, mode);
  if (!out) return fail(out.error());
  char buf[64 * 1024];
  for (;;) {
    auto n = (*in)->read(buf);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    if (auto st = (*out)->write(std::span<const char>(buf, *n)); !st) return st;
  }
  // Closed before the source is removed: a failure that shows only here must leave the source in
  // place.
  if (auto st = (*out)->close(); !st) return st;
  ::unlink(from.c_str());
  return {};
}

Result<int64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(errnoError("stat", path, errno));
  return static_cast<int64_t>(st.st_size);
}

std::optional<unsigned> permissionBits(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The mask drops the file type and the set-id and sticky bits: 0100644 becomes 0644.
  return static_cast<unsigned>(st.st_mode & 0777);
}

Status setModTime(const std::string& path, std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Access and modification time get the same value, split into seconds and the rest:
  // 1'500'000'000 ns becomes {1, 500'000'000}.
  timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000},
                       {ns / 1'000'000'000, ns % 1'000'000'000}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(errnoError("set time of", path, errno));
  return {};
}

}  // namespace tavrix
