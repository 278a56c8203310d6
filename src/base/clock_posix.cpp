/*
 * Uses the reentrant POSIX conversions, which fill a local tm instead of shared storage.
 */
#include "base/clock.h"

namespace tavrix {

std::tm localTm(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::tm utcTm(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

}  // namespace tavrix
