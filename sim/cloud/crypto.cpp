#include "sim/cloud/crypto.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tavrix::cloudsim {

namespace {

std::string hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; i++) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::vector<unsigned char> randomBytes(size_t n) {
  std::vector<unsigned char> b(n);
  // Without a working random source no secret may be made at all.
  if (RAND_bytes(b.data(), static_cast<int>(n)) != 1) std::abort();
  return b;
}

std::string derive(std::string_view password, const std::string& salt, int iterations) {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out,
                        out) != 1)
    std::abort();
  return hex(out, sizeof out);
}

}  // namespace

PasswordHash hashPassword(std::string_view password, int iterations) {
  PasswordHash h;
  h.salt = randomHex(16);
  h.iterations = iterations;
  h.hash = derive(password, h.salt, iterations);
  return h;
}

bool verifyPassword(std::string_view password, const PasswordHash& stored) {
  if (stored.iterations <= 0 || stored.hash.empty()) return false;
  std::string got = derive(password, stored.salt, stored.iterations);
  return got.size() == stored.hash.size() &&
         CRYPTO_memcmp(got.data(), stored.hash.data(), got.size()) == 0;
}

std::string randomHex(size_t n) {
  auto b = randomBytes(n);
  return hex(b.data(), b.size());
}

std::string randomPassword(size_t length) {
  static const std::string alphabet = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  while (out.size() < length) {
    for (unsigned char c : randomBytes(length)) {
      // Rejection sampling keeps every character equally likely.
      if (c < 256 - 256 % alphabet.size() && out.size() < length)
        out += alphabet[c % alphabet.size()];
    }
  }
  return out;
}

std::string sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  return hex(md, n);
}

}  // namespace tavrix::cloudsim
