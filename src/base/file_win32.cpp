// Files through the C runtime's descriptors over wide paths. Windows keeps a
// file that is open from being deleted or renamed over; such a failure is an
// error the caller reports, with the source left where it was.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "base/file.h"
#include "base/random.h"
#include "base/win32.h"

namespace tavrix {

namespace {

// Binary mode keeps the runtime from turning line feeds into CR LF and from ending a read at
// Ctrl-Z, so sizes and hashes match the bytes given. _O_NOINHERIT keeps the descriptor out of
// child processes.
int openWide(const std::string& path, int flags, int mode = _S_IREAD | _S_IWRITE) {
  return ::_wopen(win32::widen(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
}

// POSIX modes say only whether the owner may write.
int crtMode(mode_t mode) { return (mode & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD; }

// The errno a POSIX caller tests for, from Windows' own code.
int errnoOf(DWORD code) {
  // Codes not listed come out as EACCES, so a caller that sees it knows only that the call was
  // refused.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EACCES;
  }
}

// Windows' own sentence (it says when another program holds the file),
// carrying the errno a caller tests for.
Error fileError(std::string_view op, std::string_view path, DWORD code) {
  // Two layers: inner holds Windows' sentence and the errno as payload, and the outer error puts
  // the step and path in front and keeps inner as its cause, so the errno stays reachable.
  Error inner = Error::withPayload(win32::error(code).text(), Errno{errnoOf(code)});
  return Error::withCause(fmt::format("{} {}: {}", op, path, inner.text()), inner);
}

}  // namespace

Result<std::unique_ptr<FileReader>> FileReader::open(const std::string& path) {
  int fd = openWide(path, _O_RDONLY);
  if (fd < 0) return fail(errnoError("open", path, errno));
  return std::unique_ptr<FileReader>(new FileReader(fd, path));
}

FileReader::~FileReader() { (void)close(); }

Result<size_t> FileReader::read(std::span<char> buf) {
  if (fd_ < 0) return fail(errnoError("read", path_, EBADF));
  // _read takes an unsigned count but returns an int, so a request is capped at 1 GiB to keep the
  // result positive. A larger buffer just gets a short read.
  auto want = static_cast<unsigned>(std::min<size_t>(buf.size(), 1U << 30));
  int n = ::_read(fd_, buf.data(), want);
  if (n < 0) return fail(errnoError("read", path_, errno));
  return static_cast<size_t>(n);
}

Status FileReader::close() {
  if (fd_ < 0) return {};
  // Cleared first, so the destructor or a second close does not close a number the runtime may
  // have given out again.
  int fd = fd_;
  fd_ = -1;
  if (::_close(fd) != 0) return fail(errnoError("close", path_, errno));
  return {};
}

Result<std::unique_ptr<FileWriter>> FileWriter::create(const std::string& path, mode_t mode,
                                                       Existing existing) {
  int flags = _O_WRONLY | _O_CREAT;
  switch (existing) {
    case Existing::truncate: flags |= _O_TRUNC; break;
    case Existing::append: flags |= _O_APPEND; break;
    case Existing::fail: flags |= _O_EXCL; break;
  }
  // 0600 gives a writable file and 0400 a read-only one. The read-only mark applies to later
  // opens; this descriptor can still write.
  int fd = openWide(path, flags, crtMode(mode));
  if (fd < 0) return fail(errnoError("open", path, errno));
  return std::unique_ptr<FileWriter>(new FileWriter(fd, path));
}

Result<std::unique_ptr<FileWriter>> FileWriter::createTemp(const std::string& dir,
                                                           const std::string& prefix) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Only a name already taken leads to another try; other failures end the loop at once. After 100
  // taken names the call gives up with EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char raw[6];
    if (auto st = randomBytes(raw); !st) return fail(st.error());
    std::string path = dir + "/" + prefix;
    // sizeof counts the closing zero byte, hence the minus one: 62 letters are left. A byte of 65
    // gives 65 % 62 = 3, the letter 'd'.
    for (unsigned char c : raw) path += kLetters[c % (sizeof kLetters - 1)];
    // _O_EXCL makes the check and the creation one step, so two programs that draw the same name
    // cannot both get the file.
    int fd = openWide(path, _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    if (fd >= 0) return std::unique_ptr<FileWriter>(new FileWriter(fd, path));
    if (errno != EEXIST) return fail(errnoError("create temp file in", dir, errno));
  }
  return fail(errnoError("create temp file in", dir, EEXIST));
}

FileWriter::~FileWriter() { (void)close(); }

Status FileWriter::write(std::span<const char> data) {
  if (fd_ < 0) return fail(errnoError("write", path_, EBADF));
  while (!data.empty()) {
    // The same 1 GiB cap as in read: 3 GiB of data takes at least three turns, each going on from
    // where the last write stopped.
    auto want = static_cast<unsigned>(std::min<size_t>(data.size(), 1U << 30));
    int n = ::_write(fd_, data.data(), want);
    if (n < 0) return fail(errnoError("write", path_, errno));
    data = data.subspan(static_cast<size_t>(n));
  }
  return {};
}

Status FileWriter::sync() {
  if (fd_ < 0) return fail(errnoError("sync", path_, EBADF));
  if (::_commit(fd_) != 0) return fail(errnoError("sync", path_, errno));
  return {};
}

Status FileWriter::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  if (::_close(fd) != 0) return fail(errnoError("close", path_, errno));
  return {};
}

Status removeFile(const std::string& path) {
  // The Win32 calls set GetLastError and not errno, so this failure goes through fileError to give
  // callers an errno they can test.
  if (!DeleteFileW(win32::widen(path).c_str()))
    return fail(fileError("remove", path, GetLastError()));
  return {};
}

// Replacing an existing target matches POSIX rename. Write-through makes the call wait until the
// move is on the disk, which matters because syncDir does nothing here.
Status renameFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(fileError("rename", from, GetLastError()));
  return {};
}

Status syncFile(const std::string& path) {
  // Opened for writing although nothing is written, because Windows flushes only through a handle
  // with write access. A read-only file therefore fails here.
  int fd = openWide(path, _O_RDWR);
  if (fd < 0) return fail(errnoError("open", path, errno));
  int rc = ::_commit(fd);
  // Saved before the close can change errno.
  int err = errno;
  ::_close(fd);
  if (rc != 0) return fail(errnoError("sync", path, err));
  return {};
}

// NTFS writes a folder's entries with the file's own metadata; a folder
// cannot be opened for flushing.
Status syncDir(const std::string& /*dir*/) { return {}; }

Status moveFile(const std::string& from, const std::string& to, mode_t mode) {
  auto wfrom = win32::widen(from);
  // Here the mode comes down to the read-only attribute, set while the file still has its old
  // name.
  if (::_wchmod(wfrom.c_str(), crtMode(mode)) != 0) return fail(errnoError("chmod", from, errno));
  // MOVEFILE_COPY_ALLOWED lets Windows copy and then delete when the target is on another volume,
  // so no copy loop is needed.
  if (!MoveFileExW(wfrom.c_str(), win32::widen(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return fail(win32::error("rename", to, GetLastError()));
  return {};
}

Result<int64_t> fileSize(const std::string& path) {
  // The 64-bit form holds sizes of 2 GiB and more.
  struct _stat64 st {};
  if (::_wstat64(win32::widen(path).c_str(), &st) != 0)
    return fail(errnoError("stat", path, errno));
  return static_cast<int64_t>(st.st_size);
}

std::optional<unsigned> permissionBits(const std::string& /*path*/) { return std::nullopt; }

Status setModTime(const std::string& path, std::chrono::system_clock::time_point t) {
  // A folder opens only with backup semantics.
  HANDLE h = CreateFileW(win32::widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not with null.
  if (h == INVALID_HANDLE_VALUE) return fail(win32::error("set time of", path, GetLastError()));
  // 100 ns steps since 1601.
  auto ticks =
      static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() /
          100) +
      116444736000000000ULL;
  // FILETIME takes the count in two halves. The Unix epoch is 116444736000000000 ticks, or
  // 0x019DB1DED53E8000: low half 0xD53E8000, high half 0x019DB1DE.
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // The null leaves the creation time alone; access and write time both become t.
  BOOL ok = SetFileTime(h, nullptr, &ft, &ft);
  // Read before CloseHandle, which may replace the code.
  DWORD code = GetLastError();
  CloseHandle(h);
  if (!ok) return fail(win32::error("set time of", path, code));
  return {};
}

}  // namespace tavrix
