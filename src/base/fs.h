// File-system helpers shared by the modules that own folders.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrix {

// Creates dir and any missing parents with `mode` (like mkdir -p); an
// existing folder is fine, an existing non-folder is an error.
Status makeDirs(const std::string& dir, mode_t mode);

// A path from UTF-8 and back. Paths are UTF-8 strings throughout; a plain
// string given to std::filesystem is read in the system's code page on
// Windows, which mangles names outside ASCII.
std::filesystem::path pathOf(std::string_view utf8);
std::string utf8Of(const std::filesystem::path& p);

}  // namespace tavrix
