// The operating system's secure random source, and a comparison of secrets
// whose time does not tell where they differ.
#pragma once

#include <span>
#include <string_view>

#include "base/error.h"

namespace tavrix {

Status randomBytes(std::span<unsigned char> out);

bool sameSecret(std::string_view got, std::string_view want);

}  // namespace tavrix
