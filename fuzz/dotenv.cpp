// A ".env" file as the agent reads it at start. Only variables that were
// not set before are set, and the start-up line about the server URL never
// shows a user name or password. The variables it set are cleared after
// each input, so inputs do not see each other's.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/temp_dir.h"
#include "store/config.h"

using namespace tavrix;

namespace {

std::set<std::string> environment() {
  std::set<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.insert(*e);
  return out;
}

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzDir() + "/.env";
  writeWhole(path, std::string_view(reinterpret_cast<const char*>(data), size));

  std::set<std::string> before = environment();
  std::set<std::string> names;
  for (const auto& e : before) names.insert(nameOf(e));

  store::LoadDotEnv(path);

  std::set<std::string> after = environment();
  for (const auto& e : before) FUZZ_CHECK(after.contains(e));  // nothing overridden
  std::set<std::string> added;
  for (const auto& e : after) {
    if (!before.contains(e)) {
      FUZZ_CHECK(!names.contains(nameOf(e)));
      added.insert(nameOf(e));
    }
  }

  if (const char* url = std::getenv("TAVRIX_SERVER_URL")) {
    std::string line = store::describeServerURLSource(url);
    // user:password@ goes: the host follows the scheme in the line.
    std::string_view u(url);
    if (auto scheme = u.find("://"); scheme != std::string_view::npos) {
      std::string_view authority = u.substr(scheme + 3);
      authority = authority.substr(0, authority.find_first_of("/?#"));
      if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string head = "server URL \"" + std::string(u.substr(0, scheme + 3));
        if (line.starts_with(head)) {
          FUZZ_CHECK(
              !std::string_view(line).substr(head.size()).starts_with(authority.substr(0, at + 1)));
        }
      }
    }
  }

  for (const auto& name : added) ::unsetenv(name.c_str());
  return 0;
}
