#include "shell/web/downloads.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "base/file.h"
#include "base/fs.h"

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

  std::string name = safeName(suggestedName);
  fs::path base = pathOf(name);
  std::string stem = utf8Of(base.stem());
  std::string ext = utf8Of(base.extension());
  for (int n = 0; n < 10000; ++n) {
    fs::path candidate = folder / pathOf(n == 0 ? name : fmt::format("{} ({}){}", stem, n, ext));
    // O_EXCL reserves the name, so two saves at once never share a file.
    auto reserved = FileWriter::create(utf8Of(candidate), 0644, Existing::fail);
    if (reserved) return candidate;
    if (errnoOf(reserved.error()) != EEXIST) return fail(reserved.error());
  }
  return fail(errorf("no free name for {} in {}", name, utf8Of(folder)));
}

}  // namespace tavrix::webshell
