/*
 * Fills the span from OpenSSL's generator; any result but 1 is an error.
 */
#include <openssl/rand.h>

#include "base/random.h"

namespace tavrix {

Status randomBytes(std::span<unsigned char> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
    return fail("secure random source failed");
  return {};
}

}  // namespace tavrix
