/*
 * Installs and removes the login entry as a file, at the path autostartPath gives for the id. Both
 * functions pass on its failure when the environment names no folder.
 */
#include <cerrno>
#include <cstdio>

#include "app/autostart.h"
#include "base/file.h"
#include "base/fs.h"

namespace tavrix {

Status writeAutostart(const AutostartEntry& e) {
  auto path = autostartPath(e.id);
  if (!path) return fail(path.error());
  // The path has "/autostart/" in it, so rfind finds a slash.
  std::string dir = path->substr(0, path->rfind('/'));
  if (auto st = makeDirs(dir, 0700); !st) return fail(wrap("create autostart folder", st.error()));
  if (auto st = writeFileAtomic(*path, desktopEntry(e)); !st)
    return fail(wrap("write autostart entry", st.error()));
  return {};
}

Status removeAutostart(const std::string& id) {
  auto path = autostartPath(id);
  if (!path) return fail(path.error());
  if (std::remove(path->c_str()) != 0 && errno != ENOENT)
    return fail(wrap("remove autostart entry", errnoError("remove", *path, errno)));
  return {};
}

}  // namespace tavrix
