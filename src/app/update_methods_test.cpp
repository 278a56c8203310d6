/*
 * Drives App's update methods against a local HTTP server, with an in-memory store and a shell
 * that only records calls. The manifest address travels through TAVRIX_UPDATE_MANIFEST_URL, which
 * has to be set before CheckForUpdate because the address is resolved on each call. TearDown
 * clears the variable so that it cannot leak into later tests.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_support.h"
#include "base/env.h"
#include "net/test_server.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// Records what the core asks of the shell.
struct RecordingShell : ShellServices {
  std::vector<std::string> opened;
  int quits = 0;
  void emit(const std::string& /*name*/, const json& /*payload*/) override {}
  Result<std::string> saveFileDialog(const std::string& /*title*/,
                                     const std::string& /*suggestedName*/) override {
    return "";
  }
  void openURL(const std::string& url) override { opened.push_back(url); }
  void quit() override { quits++; }
};

class UpdateMethodsTest : public AppFixture {
 protected:
  void TearDown() override {
    unsetEnv("TAVRIX_UPDATE_MANIFEST_URL");
    AppFixture::TearDown();
  }
  // The manifests name the same release for Linux and Windows, so the check
  // sees it on whichever the tests run.
  void serve(const std::string& body) {
    // The body is captured by value because the handler runs after serve() has returned.
    srv_.server().Get("/latest.json", [body](const httplib::Request&, httplib::Response& w) {
      w.set_content(body, "application/json");
    });
    setEnv("TAVRIX_UPDATE_MANIFEST_URL", (srv_.start() + "/latest.json"));
  }
  net::TestServer srv_;
  RecordingShell shell_;
};

TEST_F(UpdateMethodsTest, DismissedOnlyForTheSameOptionalVersion) {
  serve(R"({"schema":1,"platforms":{"linux":{"version":"v0.9.0","minimumVersion":"v0.1.0"},
                                         "windows":{"version":"v0.9.0","minimumVersion":"v0.1.0"}}})");
  App app(App::Options{dir_.string(), std::make_shared<store::MemoryStore>()});
  app.startup(&shell_);
  // No version has been dismissed yet, and an empty one must not count as a match.
  EXPECT_FALSE(app.CheckForUpdate().dismissed);
  ASSERT_TRUE(app.DismissUpdate("v0.9.0"));
  updater::Status s = app.CheckForUpdate();
  EXPECT_EQ(s.state, "optional");
  EXPECT_TRUE(s.dismissed);
  // Replaces the stored "v0.9.0". Without the leading v it differs from the manifest's text, so
  // the same release counts as not dismissed again.
  ASSERT_TRUE(app.DismissUpdate("0.9.0"));
  EXPECT_FALSE(app.CheckForUpdate().dismissed) << "compared byte for byte";
}

TEST_F(UpdateMethodsTest, BlockedIsNeverDismissed) {
  // Here minimumVersion equals the version on offer, so a build older than v0.9.0 is blocked. The
  // dismissal below matches the version exactly, yet has no effect because it is looked up only
  // for "optional".
  serve(R"({"schema":1,"platforms":{"linux":{"version":"v0.9.0","minimumVersion":"v0.9.0"},
                                         "windows":{"version":"v0.9.0","minimumVersion":"v0.9.0"}}})");
  App app(App::Options{dir_.string(), std::make_shared<store::MemoryStore>()});
  app.startup(&shell_);
  ASSERT_TRUE(app.DismissUpdate("v0.9.0"));
  updater::Status s = app.CheckForUpdate();
  EXPECT_EQ(s.state, "blocked");
  EXPECT_FALSE(s.dismissed);
}

TEST_F(UpdateMethodsTest, UnreachableManifestIsUnknownAndLogged) {
  // Nothing is expected to listen on port 1, so the fetch fails without leaving the machine.
  setEnv("TAVRIX_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/latest.json");
  App app(App::Options{dir_.string(), std::make_shared<store::MemoryStore>()});
  app.startup(&shell_);
  EXPECT_EQ(app.CheckForUpdate().state, "unknown");
  EXPECT_NE(logs_.find("update check: fetch manifest: "), std::string::npos) << logs_;
}

TEST_F(UpdateMethodsTest, ShellServicesOnlyOnceTheWindowExists) {
  App app(App::Options{dir_.string(), std::make_shared<store::MemoryStore>()});
  // Before startup() there is no shell, so these two calls are dropped and not queued: the single
  // URL and quit counted at the end come from the second pair.
  app.OpenDownloadPage();
  app.QuitForUpdate();
  app.startup(&shell_);
  EXPECT_TRUE(shell_.opened.empty());
  app.OpenDownloadPage();
  app.QuitForUpdate();
  ASSERT_EQ(shell_.opened.size(), 1u);
  EXPECT_EQ(shell_.opened[0], updater::DownloadPageURL);
  EXPECT_EQ(shell_.quits, 1);
}

}  // namespace
}  // namespace tavrix
