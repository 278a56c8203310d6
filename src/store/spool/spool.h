// Spool: the files of Day Book exports on their way to the server. It names,
// writes, hands over and deletes them and keeps its folder under the cap;
// which of them are queued is the sync database's business (rows only).
//
// A file is written by one run at a time; the folder-wide operations (trim,
// removeOrphans) may run concurrently with writes of other files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "base/error.h"
#include "base/file.h"
#include "base/io.h"

namespace tavrix::store {

class Spool {
 public:
  // Opens the file a spool write goes to; tests hand in a failing one.
  using WriterFactory = std::function<Result<std::unique_ptr<FileWriter>>(const std::string& path)>;

  explicit Spool(std::string dir, WriterFactory open = nullptr);

  const std::string& dir() const { return dir_; }

  // "daybook-<company>-<from>-<to>-<unix nanoseconds>.xml" in the folder.
  std::string pathFor(const std::string& companyId, const std::string& fromKey,
                      const std::string& toKey) const;

  struct File {
    std::string path;
    std::string hash;  // SHA-256, 64 lower-case hex digits
    int64_t size = 0;
  };
  // Creates (or truncates) the file at path, and the folder when it has gone.
  Result<std::unique_ptr<FileWriter>> create(const std::string& path) const;
  // Copies src to its end into the created file through one buffer,
  // hashing in the same pass; progress(bytes so far) follows each write.
  // On any failure the file is closed and removed.
  Result<File> write(std::unique_ptr<FileWriter> w, Reader& src,
                     const std::function<void(int64_t)>& progress = nullptr) const;

  // A spool file owned by one piece of work: removed when the lease goes,
  // or earlier by drop(), unless release() handed it on (to the queue,
  // which owns it from then on).
  class Lease {
   public:
    Lease(const Spool& spool, File file) : spool_(&spool), file_(std::move(file)) {}
    ~Lease() { drop(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease(Lease&&) = delete;
    Lease& operator=(Lease&&) = delete;

    const File& file() const { return file_; }
    // Removes the file now, so it does not sit on the disk through a long
    // step that follows.
    void drop() {
      if (!done_) spool_->remove(file_.path);
      done_ = true;
    }
    void release() { done_ = true; }

   private:
    const Spool* spool_;
    File file_;
    bool done_ = false;
  };

  // Flushes the file and the folder to the disk, so that a queue row
  // written afterwards never points at a half-written file.
  Status keep(const std::string& path) const;

  // Removes a file; one already gone is fine.
  void remove(const std::string& path) const;

  // Deletes the oldest entries until the folder holds at most cap bytes;
  // onEvict(path) runs before each deletion so the queue drops its row.
  // An entry that cannot be removed keeps counting.
  Status trim(int64_t cap, const std::function<void(const std::string& path)>& onEvict) const;

  // Deletes the files that `owned` does not name: exports a crash left
  // behind. Returns how many went.
  Result<int> removeOrphans(const std::set<std::string>& owned) const;

 private:
  std::string dir_;
  WriterFactory open_;
};

// Files are readable and writable by all before the umask, as exports have
// always been written.
inline constexpr mode_t kSpoolFileMode = 0666;
// The folder itself is the user's alone.
inline constexpr mode_t kSpoolDirMode = 0700;

}  // namespace tavrix::store
