// File-system helpers shared by the modules that own folders.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace tavrix {

// Creates dir and any missing parents with `mode` (like mkdir -p); an
// existing folder is fine, an existing non-folder is an error.
Status makeDirs(const std::string& dir, mode_t mode);

}  // namespace tavrix
