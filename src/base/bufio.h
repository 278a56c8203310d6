// A buffered Reader that can look ahead, after Go's bufio.Reader.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/io.h"

namespace tavrix {

// Reads `src` through a buffer of fixed size. Not thread-safe; `src` must
// outlive it.
class BufferedReader : public Reader {
 public:
  BufferedReader(Reader& src, size_t size);

  // Up to n bytes (at most the buffer size) without consuming them: fewer
  // only when the stream ended or failed first. A failure is kept and
  // returned by the read that reaches it.
  std::string_view peek(size_t n);

  Result<size_t> read(std::span<char> out) override;

 private:
  size_t buffered() const { return w_ - r_; }

  Reader& src_;
  std::vector<char> buf_;
  size_t r_ = 0;
  size_t w_ = 0;
  bool eof_ = false;
  std::optional<Error> err_;
};

}  // namespace tavrix
