/*
 * Derives the PBKDF2 key with the Windows BCrypt API, ending the process on failure so that no
 * unfilled buffer is returned as a key.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstdlib>

#include "sim/cloud/crypto.h"

namespace tavrix::cloudsim {

std::array<unsigned char, 32> pbkdf2Sha256(std::string_view password, std::string_view salt,
                                           int iterations) {
  std::array<unsigned char, 32> out{};
  BCRYPT_ALG_HANDLE alg = nullptr;
  // The HMAC flag is required because PBKDF2 uses the hash as a keyed function.
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG)))
    std::abort();
  // BCrypt takes the buffers as non-const though it only reads them.
  std::string pw(password), sl(salt);
  NTSTATUS st = BCryptDeriveKeyPBKDF2(
      alg, reinterpret_cast<PUCHAR>(pw.data()), static_cast<ULONG>(pw.size()),
      reinterpret_cast<PUCHAR>(sl.data()), static_cast<ULONG>(sl.size()),
      static_cast<ULONGLONG>(iterations), out.data(), static_cast<ULONG>(out.size()), 0);
  // Closed before the status is checked, so success and failure share one cleanup.
  BCryptCloseAlgorithmProvider(alg, 0);
  if (!BCRYPT_SUCCESS(st)) std::abort();
  return out;
}

}  // namespace tavrix::cloudsim
