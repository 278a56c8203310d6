// The release manifest, then the update decision for a few running
// versions. Any body parses or fails cleanly; an offered or required update
// is always to a newer, valid version than the one running.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "buildinfo/buildinfo.h"
#include "fuzz/check.h"
#include "updater/updater.h"

using namespace tavrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = updater::parseManifest(text);
  if (!m) return 0;
  for (const char* current : {"v0.8.7", "0.8.7", "v1.0.0-rc.1", "v0.0.0", "dev"}) {
    updater::Status s = updater::Decide(current, *m, updater::Platform);
    FUZZ_CHECK(s.state == "up-to-date" || s.state == "optional" || s.state == "blocked" ||
               s.state == "unknown");
    std::string cur = buildinfo::Normalize(current);
    if (s.state == "optional" || s.state == "blocked") {
      FUZZ_CHECK(buildinfo::parseSemver(s.latestVersion).has_value());
      FUZZ_CHECK(buildinfo::compareSemver(cur, s.latestVersion) < 0);
    }
    if (s.state == "blocked") {
      FUZZ_CHECK(buildinfo::compareSemver(cur, s.minimumVersion) < 0);
      FUZZ_CHECK(buildinfo::compareSemver(s.minimumVersion, s.latestVersion) <= 0);
    }
  }
  return 0;
}
