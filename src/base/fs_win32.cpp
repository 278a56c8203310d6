#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/fs.h"
#include "base/win32.h"

namespace tavrix {

// Windows folders carry no mode; the user's own folders are private already.
Status makeDirs(const std::string& dir, mode_t /*mode*/) {
  std::filesystem::path p(win32::widen(dir));
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  if (ec && ec != std::errc::file_exists) {
    if (ec.category() == std::generic_category()) return fail(errnoError("mkdir", dir, ec.value()));
    return fail(win32::error("mkdir", dir, static_cast<unsigned long>(ec.value())));
  }
  if (!std::filesystem::is_directory(p, ec)) return fail(errnoError("mkdir", dir, ENOTDIR));
  return {};
}

}  // namespace tavrix
