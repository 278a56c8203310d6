/*
 * Checks how an update is decided from a manifest, how the manifest is fetched and where its
 * address comes from. The decision tests build manifests in memory and need no network. The fetch
 * tests register routes on a local server, then start it and pass its base address to Fetch.
 * Expected failures are matched by the front of the error text, which tells the stage that failed.
 */
#include "updater/updater.h"

#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "base/env.h"
#include "net/test_server.h"

namespace tavrix::updater {
namespace {

using namespace std::chrono_literals;

Manifest manifest(std::string version, std::string minimum = "", int64_t schema = 1) {
  Manifest m;
  m.Schema = schema;
  // Filled by position, so the order must follow the fields of PlatformRelease. StatusJson expects
  // the size, date and notes given here.
  m.Platforms["linux"] = PlatformRelease{
      std::move(version), std::move(minimum), "https://x/setup", "ab", 42, "2026-11-01", "Fixes"};
  return m;
}

// A minimum above the latest release is expected to come down to it: with latest v1.3.0 and
// minimum v2.0.0, v1.2.9 is blocked but v1.3.0 is up to date, so the newest release never blocks
// itself. An unreadable minimum is dropped, while an unreadable latest version gives "unknown".
TEST(Decide, Table) {
  struct Case {
    std::string current;
    // Without a manifest the answer hangs on the current version: "v1.0.0" gives "unknown", "dev"
    // gives "up-to-date".
    std::optional<Manifest> m;
    std::string state, latest, minimum;
  } cases[] = {
      {"v1.2.0", manifest("1.4.0"), "optional", "v1.4.0", ""},
      {"v1.2.0", manifest("v1.3.0", "v1.1.0"), "optional", "v1.3.0", "v1.1.0"},
      {"v1.0.0", manifest("v1.3.0", "v1.1.0"), "blocked", "v1.3.0", "v1.1.0"},
      {"v1.2.9", manifest("v1.3.0", "v2.0.0"), "blocked", "v1.3.0", "v1.3.0"},
      {"v1.3.0", manifest("v1.3.0", "v2.0.0"), "up-to-date", "v1.3.0", "v1.3.0"},
      {"v1.0.0", manifest("v1.3.0", "not-a-version"), "optional", "v1.3.0", ""},
      {"v1.3.0-rc.1", manifest("v1.3.0"), "optional", "v1.3.0", ""},
      {"v1.4.0", manifest("v1.3.0"), "up-to-date", "v1.3.0", ""},
      {"v1.3.0+build.7", manifest("v1.3.0"), "up-to-date", "v1.3.0", ""},
      {"0.8.7", manifest("v0.8.10"), "optional", "v0.8.10", ""},
      {"v1.0.0", manifest("garbage"), "unknown", "", ""},
      {"v1.0.0", manifest("v2.0.0", "", 2), "unknown", "", ""},
      {"v1.0.0", std::nullopt, "unknown", "", ""},
      {"dev", std::nullopt, "up-to-date", "", ""},
      {"local-build", manifest("v9.0.0", "v9.0.0"), "up-to-date", "", ""},
  };
  for (const auto& c : cases) {
    Status s = Decide(c.current, c.m, "linux");
    EXPECT_EQ(s.state, c.state) << c.current;
    EXPECT_EQ(s.latestVersion, c.latest) << c.current;
    EXPECT_EQ(s.minimumVersion, c.minimum) << c.current;
    // The running version comes back as given: "0.8.7" gains no "v", though the latest version
    // does.
    EXPECT_EQ(s.currentVersion, c.current);
    EXPECT_FALSE(s.dismissed);
  }
  Manifest other;
  other.Schema = 1;
  // These versions would block v1.0.0 if Decide did not look at the platform.
  other.Platforms["windows"] = PlatformRelease{"v9.0.0", "v9.0.0"};
  Status s = Decide("v1.0.0", other, "linux");
  EXPECT_EQ(s.state, "up-to-date") << "another platform's release is never offered";
  EXPECT_EQ(s.latestVersion, "");
}

// Compares the whole text, so a renamed, reordered or added key fails here.
TEST(Decide, StatusJson) {
  Status s = Decide("v1.2.0", manifest("v1.3.0", "v1.1.0"), "linux");
  EXPECT_EQ(
      marshalJSON(json(s)),
      R"({"state":"optional","currentVersion":"v1.2.0","latestVersion":"v1.3.0",)"
      R"("minimumVersion":"v1.1.0","notes":"Fixes","releasedAt":"2026-11-01","size":42,"dismissed":false})");
}

class FetchTest : public ::testing::Test {
 protected:
  net::TestServer srv_;
};

TEST_F(FetchTest, SendsOnlyAcceptAndParses) {
  std::string seenAccept;
  std::string seenAuth;
  std::string seenAgent;
  srv_.server().Get("/latest.json", [&](const httplib::Request& r, httplib::Response& w) {
    seenAccept = r.get_header_value("Accept");
    seenAuth = r.get_header_value("Authorization");
    seenAgent = r.get_header_value("X-Agent-Version");
    // The version has no "v" and must reach the caller that way; the unknown "extra" key must not
    // fail the parse.
    w.set_content(
        R"({"schema":1,"platforms":{"linux":{"version":"1.4.0","size":12,"extra":true}}})",
        "application/json");
  });
  std::string base = srv_.start();
  auto m = Fetch(Context::background(), base + "/latest.json");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Platforms.at("linux").Version, "1.4.0");
  EXPECT_EQ(m->Platforms.at("linux").Size, 12);
  EXPECT_EQ(seenAccept, "application/json");
  // An absent header reads as empty, and so would a handler that never ran; the Accept check above
  // rules out the second.
  EXPECT_EQ(seenAuth, "");
  EXPECT_EQ(seenAgent, "");
}

TEST_F(FetchTest, Failures) {
  srv_.server().Get("/missing",
                    [](const httplib::Request&, httplib::Response& w) { w.status = 404; });
  srv_.server().Get("/big", [](const httplib::Request&, httplib::Response& w) {
    // The JSON is well formed, so the parse error expected below comes from its size alone.
    std::string big = R"({"schema":1,"platforms":{"linux":{"version":"1.0.0","notes":")" +
                      std::string(70000, 'n') + R"("}}})";
    w.set_content(big, "application/json");
  });
  srv_.server().Get("/typed", [](const httplib::Request&, httplib::Response& w) {
    w.set_content(R"({"schema":"1"})", "application/json");
  });
  srv_.server().Get("/slow", [](const httplib::Request&, httplib::Response& w) {
    // Longer than the 300ms this path is given, yet shorter than the 10s of the others.
    std::this_thread::sleep_for(2s);
    w.set_content("{}", "application/json");
  });
  std::string base = srv_.start();
  struct Case {
    std::string path, prefix;
  } cases[] = {
      {"/missing", "fetch manifest: unexpected status 404 Not Found"},
      {"/big", "parse manifest: "},
      {"/typed", "parse manifest: json: cannot unmarshal string"},
      {"/slow", "fetch manifest: "},
  };
  for (const auto& c : cases) {
    // Only the slow answer meets the limit; the others have time to spare
    // on a loaded machine or under a sanitizer.
    std::chrono::nanoseconds limit = c.path == "/slow" ? std::chrono::nanoseconds(300ms) : 10s;
    auto m = Fetch(Context::background(), base + c.path, limit);
    ASSERT_FALSE(m) << c.path;
    EXPECT_EQ(m.error().text().rfind(c.prefix, 0), 0u) << m.error().text();
  }
  auto bad = Fetch(Context::background(), "http://[bad", 300ms);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text().rfind("build manifest request: ", 0), 0u) << bad.error().text();
}

TEST(ManifestURL, EnvironmentOverride) {
  setEnv("TAVRIX_UPDATE_MANIFEST_URL", "  http://127.0.0.1:1/m.json ");
  EXPECT_EQ(ResolveManifestURL(), "http://127.0.0.1:1/m.json");
  // A value of blanks only must count as unset and give the built-in address.
  setEnv("TAVRIX_UPDATE_MANIFEST_URL", "  ");
  EXPECT_EQ(ResolveManifestURL().rfind("https://", 0), 0u);
  EXPECT_EQ(ResolveManifestURL().substr(ResolveManifestURL().size() - 12), "/latest.json");
  // The environment belongs to the whole process, so later tests would see the override too.
  unsetEnv("TAVRIX_UPDATE_MANIFEST_URL");
  EXPECT_EQ(std::string(DownloadPageURL).rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace tavrix::updater
