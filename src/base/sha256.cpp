/*
 * Hashes and counts bytes once the source has delivered them, passing errors through.
 */
#include "base/sha256.h"

namespace tavrix {

Result<size_t> HashingReader::read(std::span<char> buf) {
  auto n = src_.read(buf);
  if (n && *n > 0) {
    hash_.update(buf.first(*n));
    bytes_ += static_cast<int64_t>(*n);
  }
  return n;
}

}  // namespace tavrix
