#include <windows.h>

#include <fmt/format.h>

#include "base/stack_trace.h"

namespace tavrix {

// Addresses only: a static exe without its debug information has no names.
std::string stackTrace() {
  void* frames[64];
  USHORT n = CaptureStackBackTrace(0, 64, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < n; ++i) out += fmt::format("{}\n", frames[i]);
  return out;
}

}  // namespace tavrix
