#include "shell/web/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

namespace tavrix::webshell {

namespace fs = std::filesystem;

namespace {

// The name the server or page suggested, reduced to one plain file name.
std::string safeName(std::string_view suggested) {
  std::string name;
  for (char c : suggested) {
    bool bad = c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    name += bad ? '_' : c;
  }
  while (!name.empty() && name.front() == '.') name.front() = '_';
  return name.empty() ? std::string("download") : name;
}

}  // namespace

Result<fs::path> reserveDownload(const fs::path& folder, std::string_view suggestedName) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(errorf("create downloads folder: {}", ec.message()));

  fs::path base = safeName(suggestedName);
  std::string stem = base.stem().string();
  std::string ext = base.extension().string();
  for (int n = 0; n < 10000; ++n) {
    fs::path candidate = folder / (n == 0 ? base.string() : fmt::format("{} ({}){}", stem, n, ext));
    // O_EXCL reserves the name, so two saves at once never share a file.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return fail(errnoError("open", candidate.string(), errno));
  }
  return fail(errorf("no free name for {} in {}", base.string(), folder.string()));
}

}  // namespace tavrix::webshell
