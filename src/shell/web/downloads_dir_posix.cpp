/*
 * Builds the downloads path from HOME, or a relative "Downloads" when unset or empty.
 */
#include <cstdlib>

#include "shell/web/downloads.h"

namespace tavrix::webshell {

std::string defaultDownloads() {
  const char* home = std::getenv("HOME");
  return (home != nullptr && *home != '\0') ? std::string(home) + "/Downloads" : "Downloads";
}

}  // namespace tavrix::webshell
