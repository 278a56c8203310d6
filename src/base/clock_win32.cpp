/*
 * Uses the Windows conversions, which take the result first and the time second.
 */
#include "base/clock.h"

namespace tavrix {

std::tm localTm(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

std::tm utcTm(std::time_t t) {
  std::tm tm{};
  gmtime_s(&tm, &t);
  return tm;
}

}  // namespace tavrix
