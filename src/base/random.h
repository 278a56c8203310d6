// The operating system's secure random source.
#pragma once

#include <span>

#include "base/error.h"

namespace tavrix {

Status randomBytes(std::span<unsigned char> out);

}  // namespace tavrix
