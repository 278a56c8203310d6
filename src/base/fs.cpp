/*
 * Converts paths by way of char8_t strings, which std::filesystem takes as UTF-8 on every
 * platform.
 */
#include "base/fs.h"

namespace tavrix {

std::filesystem::path pathOf(std::string_view utf8) {
  return {std::u8string(utf8.begin(), utf8.end())};
}

std::string utf8Of(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return {u8.begin(), u8.end()};
}

}  // namespace tavrix
