/*
 * Serves reads from a fixed buffer whose unread bytes lie between r_ and w_; peek fills it without
 * moving r_, and read consumes from it. A view returned by peek holds only until the next call,
 * which may move or overwrite those bytes.
 */
#include "base/bufio.h"

#include <algorithm>
#include <cstring>

namespace tavrix {

BufferedReader::BufferedReader(Reader& src, size_t size)
    : src_(src), buf_(std::max<size_t>(size, 16)) {}

std::string_view BufferedReader::peek(size_t n) {
  n = std::min(n, buf_.size());
  // Shifts unread bytes to the front only when the room from r_ is too short: with size 16, r_ 10
  // and n 8, 6 < 8.
  if (r_ > 0 && buf_.size() - r_ < n) {
    std::memmove(buf_.data(), buf_.data() + r_, buffered());
    w_ -= r_;
    r_ = 0;
  }
  while (buffered() < n && !eof_ && !err_) {
    auto got = src_.read(std::span<char>(buf_.data() + w_, buf_.size() - w_));
    if (!got) {
      err_ = got.error();
    } else if (*got == 0) {
      eof_ = true;
    } else {
      w_ += *got;
    }
  }
  return {buf_.data() + r_, std::min(n, buffered())};
}

Result<size_t> BufferedReader::read(std::span<char> out) {
  if (out.empty()) return size_t{0};
  if (buffered() == 0) {
    if (err_) {
      // Returned once and cleared, so a later read asks the source again.
      Error e = *err_;
      err_.reset();
      return fail(e);
    }
    if (eof_) return size_t{0};
    // Large reads skip the copy through the buffer.
    if (out.size() >= buf_.size()) return src_.read(out);
    r_ = w_ = 0;
    auto got = src_.read(std::span<char>(buf_.data(), buf_.size()));
    if (!got) return fail(got.error());
    if (*got == 0) {
      eof_ = true;
      return size_t{0};
    }
    w_ = *got;
  }
  size_t n = std::min(out.size(), buffered());
  std::memcpy(out.data(), buf_.data() + r_, n);
  r_ += n;
  return n;
}

}  // namespace tavrix
