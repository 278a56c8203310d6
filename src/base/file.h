// Files as streams: a Reader over a file and a writer that reports every
// failure, including the late ones (a full disk often shows only at fsync or
// close). Both own their descriptor and close it on every path.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "base/io.h"

namespace tavrix {

class FileReader : public ReadCloser {
 public:
  static Result<std::unique_ptr<FileReader>> open(const std::string& path);
  ~FileReader() override;

  Result<size_t> read(std::span<char> buf) override;
  Status close() override;
  const std::string& path() const { return path_; }

 private:
  FileReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// Writes a file created (or truncated) with `mode` before the umask.
class FileWriter {
 public:
  static Result<std::unique_ptr<FileWriter>> create(const std::string& path, mode_t mode);
  // A new file of its own (mode 0600) in dir, named prefix + six random
  // characters.
  static Result<std::unique_ptr<FileWriter>> createTemp(const std::string& dir,
                                                        const std::string& prefix);
  virtual ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Writes all of data or fails.
  virtual Status write(std::span<const char> data);
  // Flushes the file's bytes to the disk.
  Status sync();
  // Safe to call twice; the second call reports nothing.
  Status close();
  const std::string& path() const { return path_; }

 protected:
  FileWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

 private:
  int fd_;
  std::string path_;
};

// Flushes a closed file's bytes to the disk.
Status syncFile(const std::string& path);
// Flushes a folder's entries (a new or renamed file in it) to the disk.
Status syncDir(const std::string& dir);

// Moves a closed file to `to`, replacing what is there; across file
// systems it is copied, then removed.
Status moveFile(const std::string& from, const std::string& to, mode_t mode);

// Size of the file at path.
Result<int64_t> fileSize(const std::string& path);

// The permission bits of a file or folder; none on Windows, which has no
// such bits.
std::optional<unsigned> permissionBits(const std::string& path);

// Sets a file's or folder's modification time.
Status setModTime(const std::string& path, std::chrono::system_clock::time_point t);

}  // namespace tavrix
