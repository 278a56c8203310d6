// Environment variables, as UTF-8 on every platform.
#pragma once

#include <optional>
#include <string>

namespace tavrix {

std::optional<std::string> getEnv(const std::string& name);
// Sets name to value; with overwrite false a variable already set is kept.
// False when the name cannot be a variable's.
bool setEnv(const std::string& name, const std::string& value, bool overwrite = true);
void unsetEnv(const std::string& name);

}  // namespace tavrix
