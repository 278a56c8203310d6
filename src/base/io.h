// Streams: every large body in the program (HTTP bodies, exports, spool
// files, gzip pipes) moves through a Reader, never whole in memory.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"

namespace tavrix {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buf.size() bytes; returns 0 only at the end of the stream.
  virtual Result<size_t> read(std::span<char> buf) = 0;
};

class ReadCloser : public Reader {
 public:
  // Releases the stream; reading afterwards is an error. Safe to call twice.
  virtual Status close() = 0;
};

// Reads everything into a string, failing once more than `limit` bytes came.
Result<std::string> readAll(Reader& r, size_t limit = SIZE_MAX);

// A Reader over a string held in memory (small bodies, tests).
class StringReader : public ReadCloser {
 public:
  explicit StringReader(std::string s) : s_(std::move(s)) {}
  Result<size_t> read(std::span<char> buf) override;
  Status close() override { return {}; }

 private:
  std::string s_;
  size_t pos_ = 0;
};

// A bounded byte pipe joining one producer thread to one consumer. write()
// blocks while `capacity` bytes are buffered; read() blocks while none are.
// Either side may end the pipe: closeWrite(err) makes the reader see err (or
// a clean end when absent) after the buffered bytes; closeRead() makes
// further writes fail with "io: read/write on closed pipe". Waits end early
// when the context given at construction is done.
class Pipe {
 public:
  explicit Pipe(size_t capacity, Context ctx = Context::background());

  Status write(std::span<const char> data);
  void closeWrite(std::optional<Error> err = std::nullopt);

  Result<size_t> read(std::span<char> buf);
  void closeRead();

  // Adapters so a pipe end can be handed on as a Reader.
  std::unique_ptr<ReadCloser> reader();

 private:
  Mutex mu_;
  CondVar cv_;
  std::vector<char> ring_ GUARDED_BY(mu_);
  size_t head_ GUARDED_BY(mu_) = 0;
  size_t size_ GUARDED_BY(mu_) = 0;
  bool writeClosed_ GUARDED_BY(mu_) = false;
  std::optional<Error> writeErr_ GUARDED_BY(mu_);
  bool readClosed_ GUARDED_BY(mu_) = false;
  Context ctx_;
};

extern const Error ErrClosedPipe;  // "io: read/write on closed pipe"

}  // namespace tavrix
