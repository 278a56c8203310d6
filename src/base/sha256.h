// SHA-256 (OpenSSL on Linux, BCrypt on Windows), and a Reader that hashes what
// passes through it, so a stream is hashed in the same pass that copies it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/io.h"

namespace tavrix {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const char> data);
  // 64 lower-case hexadecimal digits; ends the hash.
  std::string hexDigest();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// Reads src, hashing and counting every byte handed out.
class HashingReader : public Reader {
 public:
  explicit HashingReader(Reader& src) : src_(src) {}
  Result<size_t> read(std::span<char> buf) override;

  int64_t bytes() const { return bytes_; }
  std::string hexDigest() { return hash_.hexDigest(); }

 private:
  Reader& src_;
  Sha256 hash_;
  int64_t bytes_ = 0;
};

}  // namespace tavrix
