#include "base/random.h"

namespace tavrix {

bool sameSecret(std::string_view got, std::string_view want) {
  if (got.size() != want.size()) return false;
  // Every byte is looked at, whatever the first difference.
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < want.size(); ++i)
    diff = diff | static_cast<unsigned char>(got[i] ^ want[i]);
  return diff == 0;
}

}  // namespace tavrix
