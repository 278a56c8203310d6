/*
 * Pins down the version text set by the build, the clean-up and development check of version
 * texts, and their ordering. The tables go through the public functions, so parsing is tested only
 * by its effect on isDev and compareSemver.
 */
#include "buildinfo/buildinfo.h"

#include <gtest/gtest.h>

namespace tavrix::buildinfo {
namespace {

// The value has to come from a TAVRIX_VERSION definition in the build; the fallback "dev" fails
// here.
TEST(BuildInfo, VersionIsInjected) { EXPECT_EQ(Version, "v0.8.7"); }

TEST(BuildInfo, NormalizeAndIsDev) {
  struct Case {
    std::string in, norm;
    bool dev;
  } cases[] = {
      {"0.8.7", "v0.8.7", false},
      {"v0.8.7", "v0.8.7", false},
      {"  1.2.3 \n", "v1.2.3", false},
      {"dev", "dev", true},
      {"local", "local", true},
      {"", "", true},
      {"v1", "v1", false},
      {"v1.2", "v1.2", false},
      {"v1.2.3-rc.1+b.5", "v1.2.3-rc.1+b.5", false},
      {"v01.2.3", "v01.2.3", true},
      {"v1.2.3-01", "v1.2.3-01", true},
      {"v1.2-rc", "v1.2-rc", true},
      {"v1.2.3-", "v1.2.3-", true},
      {"v1.2.3+", "v1.2.3+", true},
      {"v1.2.3.4", "v1.2.3.4", true},
      {"V1.2.3", "V1.2.3", true},
      {"v1.2.3-a_b", "v1.2.3-a_b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Normalize(c.in), c.norm) << c.in;
    EXPECT_EQ(isDev(c.in), c.dev) << c.in;
  }
}

TEST(BuildInfo, Precedence) {
  // Each version ranks strictly below the next.
  const char* ordered[] = {
      "v1.0.0-alpha",  "v1.0.0-alpha.1", "v1.0.0-alpha.beta", "v1.0.0-beta",
      "v1.0.0-beta.2", "v1.0.0-beta.11", "v1.0.0-rc.1",       "v1.0.0",
      "v1.0.1",        "v1.2",           "v1.10.0",           "v2",
  };
  // Testing both directions catches a comparison that gives the same sign whichever way round its
  // arguments are.
  for (size_t i = 0; i + 1 < std::size(ordered); i++) {
    EXPECT_LT(compareSemver(ordered[i], ordered[i + 1]), 0) << ordered[i];
    EXPECT_GT(compareSemver(ordered[i + 1], ordered[i]), 0) << ordered[i + 1];
  }
  // Build metadata does not count, missing parts count as 0, and unparsable texts tie with each
  // other below a real version.
  EXPECT_EQ(compareSemver("v1.2.3+build.1", "v1.2.3+other"), 0);
  EXPECT_EQ(compareSemver("v1", "v1.0.0"), 0);
  EXPECT_LT(compareSemver("garbage", "v0.0.1"), 0);
  EXPECT_EQ(compareSemver("garbage", "also bad"), 0);
}

}  // namespace
}  // namespace tavrix::buildinfo
