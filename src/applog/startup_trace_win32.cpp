/*
 * Computes the process's age as the current system time minus its creation time.
 */
#include <windows.h>

#include "applog/startup_trace.h"

namespace tavrix::applog {

double processAgeMs() {
  FILETIME created{};
  FILETIME unused{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &unused, &unused, &unused)) return -1;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // Joins the two 32-bit halves into one 64-bit count that can be subtracted.
  auto ticks = [](FILETIME f) {
    return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  // FILETIME counts 100 ns steps.
  return static_cast<double>(ticks(now) - ticks(created)) / 1e4;
}

}  // namespace tavrix::applog
