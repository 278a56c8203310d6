/*
 * Makes and checks passwords, tokens and ids for the service. Random values here come from one
 * byte source, and password hashes go through derive(), which hex-encodes the key from the
 * platform's pbkdf2Sha256. hashPassword and verifyPassword must derive in the same way or stored
 * hashes stop matching.
 */
#include "sim/cloud/crypto.h"

#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

#include "base/random.h"
#include "base/sha256.h"

namespace tavrix::cloudsim {

namespace {

std::string hex(std::span<const unsigned char> p) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(p.size() * 2);
  for (unsigned char c : p) {
    // High half first, so the byte 0xA7 becomes "a7".
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::vector<unsigned char> randomBytes(size_t n) {
  std::vector<unsigned char> b(n);
  // Without a working random source no secret may be made at all.
  if (!tavrix::randomBytes(b)) std::abort();
  return b;
}

std::string derive(std::string_view password, const std::string& salt, int iterations) {
  return hex(pbkdf2Sha256(password, salt, iterations));
}

}  // namespace

PasswordHash hashPassword(std::string_view password, int iterations) {
  PasswordHash h;
  // The salt enters the derivation as these 32 hex characters, not as the 16 bytes behind them.
  h.salt = randomHex(16);
  h.iterations = iterations;
  h.hash = derive(password, h.salt, iterations);
  return h;
}

bool verifyPassword(std::string_view password, const PasswordHash& stored) {
  // A default-constructed PasswordHash therefore matches no password.
  if (stored.iterations <= 0 || stored.hash.empty()) return false;
  std::string got = derive(password, stored.salt, stored.iterations);
  return sameSecret(got, stored.hash);
}

std::string randomHex(size_t n) {
  auto b = randomBytes(n);
  return hex(b);
}

std::string randomPassword(size_t length) {
  static const std::string kAlphabet = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  // With 55 characters, bytes 0 to 219 are used, four per character, and 220 to 255 are dropped. A
  // batch can fall short, so the loop draws again.
  while (out.size() < length) {
    for (unsigned char c : randomBytes(length)) {
      // Rejection sampling keeps every character equally likely.
      if (c < 256 - 256 % kAlphabet.size() && out.size() < length)
        out += kAlphabet[c % kAlphabet.size()];
    }
  }
  return out;
}

std::string sha256Hex(std::string_view data) {
  Sha256 h;
  h.update(data);
  return h.hexDigest();
}

}  // namespace tavrix::cloudsim
