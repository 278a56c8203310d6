/*
 * Feeds data into an OpenSSL digest context owned by the Sha256 object, then finishes it and
 * spells the sum in hexadecimal.
 */
#include <openssl/evp.h>

#include "base/sha256.h"

namespace tavrix {

struct Sha256::Ctx {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
  EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const char> data) {
  EVP_DigestUpdate(ctx_->md, data.data(), data.size());
}

std::string Sha256::hexDigest() {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx_->md, sum, &n);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size_t{n} * 2);
  for (unsigned i = 0; i < n; ++i) {
    // The high four bits come first, so the byte 0x3f becomes "3f".
    out += kHex[sum[i] >> 4];
    out += kHex[sum[i] & 0xf];
  }
  return out;
}

}  // namespace tavrix
