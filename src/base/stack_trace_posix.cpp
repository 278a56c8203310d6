/*
 * Captures at most 64 frames, innermost first, and writes each as a line.
 */
#include <execinfo.h>

#include <cstdlib>
#include <memory>

#include "base/stack_trace.h"

namespace tavrix {

std::string stackTrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  // The array and its strings are one malloc block, freed once.
  std::unique_ptr<char*, decltype(&::free)> names(::backtrace_symbols(frames, n), &::free);
  std::string out;
  for (int i = 0; names && i < n; ++i) {
    out += names.get()[i];
    out += '\n';
  }
  return out;
}

}  // namespace tavrix
