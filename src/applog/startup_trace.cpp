/*
 * Prints a mark with the process's age, reading the environment variable once, on the first call.
 */
#include "applog/startup_trace.h"

#include <cstdlib>

#include <fmt/core.h>

namespace tavrix::applog {

void traceStartup(std::string_view what) {
  static const bool kOn = std::getenv("TAVRIX_TRACE_STARTUP") != nullptr;
  if (!kOn) return;
  fmt::print(stderr, "startup: +{:.0f} ms {}\n", processAgeMs(), what);
}

}  // namespace tavrix::applog
