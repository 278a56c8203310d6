// The agent's version, fixed when the program is built, and the semantic
// version rules used to tell development builds apart and to compare
// releases.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::buildinfo {

// The version string compiled in ("v0.8.7" for this release).
extern const std::string Version;

// Trims white space and prefixes "v" to a version that starts with a digit.
std::string Normalize(std::string_view v);

// True for "dev" and for anything whose normal form is not a valid semantic
// version with a leading "v".
bool isDev(std::string_view v);

// A parsed semantic version. Short forms ("v1", "v1.2") read as ".0".
struct SemVer {
  std::string major, minor, patch;  // decimal digits, no leading zeros
  std::vector<std::string> prerelease;
  std::string build;
};

// Parses "v" MAJOR[.MINOR[.PATCH[-PRE][+BUILD]]]; nullopt when invalid.
std::optional<SemVer> parseSemver(std::string_view v);

// Orders two versions by semantic-version precedence (build metadata
// ignored). Invalid versions sort before valid ones and equal each other.
int compareSemver(std::string_view a, std::string_view b);

}  // namespace tavrix::buildinfo
