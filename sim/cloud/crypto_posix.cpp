/*
 * Derives the PBKDF2 key with OpenSSL for the POSIX build.
 */
#include <cstdlib>

#include <openssl/evp.h>

#include "sim/cloud/crypto.h"

namespace tavrix::cloudsim {

std::array<unsigned char, 32> pbkdf2Sha256(std::string_view password, std::string_view salt,
                                           int iterations) {
  std::array<unsigned char, 32> out{};
  // OpenSSL returns 1 on success. Any other result ends the process, because the zero-filled
  // buffer must never pass for a key.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1)
    std::abort();
  return out;
}

}  // namespace tavrix::cloudsim
