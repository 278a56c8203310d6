// What the store's tests check differently on each platform.
#pragma once

#include <filesystem>

namespace tavrix::store {

// The file or folder has the permission bits asked for, where the platform
// has them.
void expectMode(const std::filesystem::path& p, unsigned mode);

}  // namespace tavrix::store
