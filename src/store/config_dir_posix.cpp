/*
 * Builds the settings folder's path from the environment, preferring XDG_CONFIG_HOME to HOME, and
 * creates nothing.
 */
#include <cstdlib>

#include "store/config.h"

namespace tavrix::store {

Result<std::string> DefaultConfigDir() {
  std::string dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') {
    dir = xdg;
    // A relative value is an error, not a reason to try HOME, because it would depend on the
    // working directory.
    if (dir[0] != '/')
      return fail(
          wrap("resolve user config dir", Error::make("path in $XDG_CONFIG_HOME is relative")));
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
      return fail(wrap("resolve user config dir",
                       Error::make("neither $XDG_CONFIG_HOME nor $HOME are defined")));
    dir = std::string(home) + "/.config";
  }
  return dir + "/TavrixSyncAgent";
}

}  // namespace tavrix::store
