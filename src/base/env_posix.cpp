/*
 * Backs the environment calls with getenv, setenv and unsetenv; a variable set to nothing reads as
 * an empty string, an unset one as nullopt.
 */
#include <cstdlib>

#include "base/env.h"

namespace tavrix {

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool setEnv(const std::string& name, const std::string& value, bool overwrite) {
  return ::setenv(name.c_str(), value.c_str(), overwrite ? 1 : 0) == 0;
}

void unsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace tavrix
