// Version strings as the manifest and the build carry them: up to three,
// one a line. Comparison is an order (antisymmetric, reflexive, transitive),
// Normalize is idempotent, and a parsed version sits at or just below its
// MAJOR.MINOR.PATCH.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "buildinfo/buildinfo.h"
#include "fuzz/check.h"

using namespace tavrix::buildinfo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> v;
  while (v.size() < 2) {
    size_t nl = in.find('\n');
    if (nl == std::string_view::npos) break;
    v.push_back(in.substr(0, nl));
    in.remove_prefix(nl + 1);
  }
  v.push_back(in);

  for (std::string_view a : v) {
    FUZZ_CHECK(compareSemver(a, a) == 0);
    std::string n = Normalize(a);
    FUZZ_CHECK(Normalize(n) == n);
    if (auto p = parseSemver(a)) {
      std::string back = "v" + p->major + "." + p->minor + "." + p->patch;
      FUZZ_CHECK(compareSemver(a, back) == (p->prerelease.empty() ? 0 : -1));
    }
    for (std::string_view b : v) FUZZ_CHECK(compareSemver(a, b) == -compareSemver(b, a));
  }
  if (v.size() == 3) {
    int ab = compareSemver(v[0], v[1]), bc = compareSemver(v[1], v[2]);
    if (ab <= 0 && bc <= 0) FUZZ_CHECK(compareSemver(v[0], v[2]) <= 0);
    if (ab == 0 && bc == 0) FUZZ_CHECK(compareSemver(v[0], v[2]) == 0);
  }
  return 0;
}
