#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "base/random.h"

namespace tavrix {

Status randomBytes(std::span<unsigned char> out) {
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return fail("secure random source failed");
  return {};
}

}  // namespace tavrix
