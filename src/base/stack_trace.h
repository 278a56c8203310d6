// The calling thread's stack, one frame a line, for reports of failures
// that should not happen.
#pragma once

#include <string>

namespace tavrix {

std::string stackTrace();

}  // namespace tavrix
