// The one file layer: a Reader over a file, a writer that reports every
// failure, including the late ones (a full disk often shows only at fsync or
// close), and the whole-file calls built on them. Both own their descriptor
// and close it on every path; paths are UTF-8 on every platform.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// What FileWriter::create does with a file already at the path.
enum class Existing : std::uint8_t {
  truncate,  // empties it
  append,    // writes go to its end
  fail,      // refuses with EEXIST: the caller reserves the name
};

// Writes a file created with `mode` before the umask.
class FileWriter {
 public:
  static Result<std::unique_ptr<FileWriter>> create(const std::string& path, mode_t mode,
                                                    Existing existing = Existing::truncate);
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

// The whole file; refused when larger than maxBytes, so a stray big file is
// never read whole into memory.
Result<std::string> readFile(const std::string& path, size_t maxBytes);

// Replaces path with data so that a power cut leaves either the old file or
// the new one: written to path + ".tmp", flushed, renamed over path, and the
// folder flushed. The file is owner-only.
Status writeFileAtomic(const std::string& path, std::string_view data);

// Removes a file.
Status removeFile(const std::string& path);
// Renames a closed file over `to`; on Windows it fails while another
// program holds `to` open.
Status renameFile(const std::string& from, const std::string& to);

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
