#include "shell/assets/assets.h"

#include <algorithm>

namespace tavrix::assets {

// Filled by the generated table of the built page.
extern const Asset kPageAssets[];
extern const std::size_t kPageAssetCount;

std::span<const Asset> all() { return {kPageAssets, kPageAssetCount}; }

const Asset* find(std::string_view path) {
  if (path == "/") path = "/index.html";
  auto files = all();
  auto it = std::ranges::lower_bound(files, path, {}, &Asset::path);
  if (it == files.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace tavrix::assets
