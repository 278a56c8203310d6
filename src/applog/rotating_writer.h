// A size-capped log file that rotates agent.log → agent.log.1 → agent.log.2.
//
// Each write() is one whole record and never spans two files. All public
// operations are serialised by one lock, rotation included.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "base/file.h"
#include "base/mutex.h"

namespace tavrix::applog {

extern const Error ErrFileClosed;  // "file already closed"

class Writer {
 public:
  // Creates `dir` (0755) and opens agent.log in it for appending.
  static Result<std::unique_ptr<Writer>> open(const std::string& dir, int64_t maxBytes, int keep);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Appends one record, rotating first when it would take the live file
  // past maxBytes (unless the file is empty).
  Result<size_t> write(std::span<const char> p);
  Status close();

  std::string path(int index) const;

 private:
  Writer(std::string dir, int64_t maxBytes, int keep)
      : dir_(std::move(dir)), maxBytes_(maxBytes), keep_(keep) {}
  Status openLive() REQUIRES(mu_);
  Status rotate() REQUIRES(mu_);

  Mutex mu_;
  const std::string dir_;
  const int64_t maxBytes_;
  const int keep_;
  std::unique_ptr<FileWriter> live_ GUARDED_BY(mu_);  // null when there is no live file
  bool stale_ GUARDED_BY(mu_) = false;                // the live file's close failed
  int64_t size_ GUARDED_BY(mu_) = 0;
};

}  // namespace tavrix::applog
