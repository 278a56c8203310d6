/*
 * Creates a folder path one part at a time: a/b/c makes a, a/b, then a/b/c.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/fs.h"

namespace tavrix {

Status makeDirs(const std::string& dir, mode_t mode) {
  std::filesystem::path cur;
  for (const auto& part : std::filesystem::path(dir)) {
    cur /= part;
    if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST)
      return fail(errnoError("mkdir", cur.string(), errno));
  }
  // EEXIST above may also mean a plain file, so the end result is checked here.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail(errnoError("stat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return fail(errnoError("mkdir", dir, ENOTDIR));
  return {};
}

}  // namespace tavrix
