// Secrets of the simulated service: salted password hashes, random tokens
// and identifiers. Only hashes of passwords and tokens are ever stored.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tavrix::cloudsim {

struct PasswordHash {
  std::string salt;  // hex
  std::string hash;  // hex, PBKDF2-HMAC-SHA256
  int iterations = 0;
};

PasswordHash hashPassword(std::string_view password, int iterations = 100'000);
// Constant-time comparison of the derived key.
bool verifyPassword(std::string_view password, const PasswordHash& stored);

// n random bytes from the secure source, as lower-case hex.
std::string randomHex(size_t n);
// A password a person can type: letters and digits, no look-alikes.
std::string randomPassword(size_t length = 16);
std::string sha256Hex(std::string_view data);

// PBKDF2-HMAC-SHA256 with a 32-byte key: OpenSSL on Linux, BCrypt on Windows.
std::array<unsigned char, 32> pbkdf2Sha256(std::string_view password, std::string_view salt,
                                           int iterations);

}  // namespace tavrix::cloudsim
