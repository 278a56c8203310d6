// Whole-file replacement for the small settings files.
#pragma once

#include <string>

#include "base/error.h"

namespace tavrix::store {

// Writes data to path (mode 0600) through path + ".tmp" and a rename.
Status writeFileAtomic(const std::string& path, const std::string& data);

}  // namespace tavrix::store
