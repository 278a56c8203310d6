/*
 * Joins a producer thread to a consumer through a fixed ring of bytes, and reads strings as
 * streams or streams into strings. Writers append behind the buffered bytes and readers take from
 * the front, both under one mutex, and each side wakes the other through one condition variable.
 * Buffered bytes can still be read after closeWrite() or a done context, but not after
 * closeRead().
 */
#include "base/io.h"

#include <algorithm>
#include <cstring>

namespace tavrix {

const Error ErrClosedPipe = Error::sentinel("io: read/write on closed pipe");

Result<std::string> readAll(Reader& r, size_t limit) {
  std::string out;
  char buf[32 * 1024];
  for (;;) {
    auto n = r.read(buf);
    if (!n) return fail(n.error());
    if (*n == 0) return out;
    // The limit is inclusive, and the check comes before the append, so out never grows past it.
    if (out.size() + *n > limit) return fail("read limit exceeded");
    out.append(buf, *n);
  }
}

Result<size_t> StringReader::read(std::span<char> buf) {
  size_t n = std::min(buf.size(), s_.size() - pos_);
  std::memcpy(buf.data(), s_.data() + pos_, n);
  pos_ += n;
  return n;
}

// A capacity of 0 becomes 1, since the index arithmetic divides by the ring's size.
Pipe::Pipe(size_t capacity, Context ctx)
    : ring_(std::max<size_t>(capacity, 1)), ctx_(std::move(ctx)) {}

Status Pipe::write(std::span<const char> data) {
  DoneWaker waker(ctx_, mu_, cv_);
  MutexLock lock(mu_);
  while (!data.empty()) {
    cv_.wait(lock,
             [&]() REQUIRES(mu_) { return readClosed_ || size_ < ring_.size() || ctx_.done(); });
    if (readClosed_ || writeClosed_) return fail(ErrClosedPipe);
    if (auto e = ctx_.err()) return fail(*e);
    size_t tail = (head_ + size_) % ring_.size();
    // One copy stops at the ring's end. With 7 slots, head_ 5 and size_ 1, tail is 6: one byte
    // goes there and the next pass continues at slot 0.
    size_t n = std::min({data.size(), ring_.size() - size_, ring_.size() - tail});
    std::memcpy(ring_.data() + tail, data.data(), n);
    size_ += n;
    data = data.subspan(n);
    cv_.notifyAll();
  }
  return {};
}

void Pipe::closeWrite(std::optional<Error> err) {
  {
    MutexLock lock(mu_);
    // The first close wins, so a later error cannot replace the outcome already set.
    if (writeClosed_) return;
    writeClosed_ = true;
    writeErr_ = std::move(err);
  }
  cv_.notifyAll();
}

Result<size_t> Pipe::read(std::span<char> buf) {
  DoneWaker waker(ctx_, mu_, cv_);
  MutexLock lock(mu_);
  cv_.wait(lock,
           [&]() REQUIRES(mu_) { return size_ > 0 || writeClosed_ || readClosed_ || ctx_.done(); });
  if (readClosed_) return fail(ErrClosedPipe);
  if (size_ > 0) {
    size_t n = std::min({buf.size(), size_, ring_.size() - head_});
    std::memcpy(buf.data(), ring_.data() + head_, n);
    head_ = (head_ + n) % ring_.size();
    size_ -= n;
    cv_.notifyAll();
    return n;
  }
  if (writeClosed_) {
    if (writeErr_) return fail(*writeErr_);
    return size_t{0};
  }
  // Only a done context is left as the reason the wait ended, so err() holds a value.
  return fail(*ctx_.err());
}

void Pipe::closeRead() {
  {
    MutexLock lock(mu_);
    readClosed_ = true;
  }
  cv_.notifyAll();
}

namespace {
class PipeReader : public ReadCloser {
 public:
  explicit PipeReader(Pipe& p) : p_(p) {}
  Result<size_t> read(std::span<char> buf) override { return p_.read(buf); }
  Status close() override {
    p_.closeRead();
    return {};
  }

 private:
  Pipe& p_;
};
}  // namespace

std::unique_ptr<ReadCloser> Pipe::reader() { return std::make_unique<PipeReader>(*this); }

}  // namespace tavrix
