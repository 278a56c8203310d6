#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_support.h"
#include "base/env.h"

namespace tavrix {
namespace {

TEST(AppPosix, AppInfoSaysLinux) {
  App app;
  json j = app.GetAppInfo();
  EXPECT_EQ(marshalJSON(j), R"({"version":"v0.8.7","isDev":false,"platform":"linux"})");
}

class AppPosixTest : public AppFixture {};

// The folder taken away under a running agent (Windows refuses that while
// the database is open): a write fails, and nothing changes.
TEST_F(AppPosixTest, FailedWritesChangeNothing) {
  App app(App::Options{(dir_ / "cfg").string(), std::make_shared<store::MemoryStore>()});
  app.startup(nullptr);
  std::string before = *app.GetServerURL();
  std::filesystem::remove_all(dir_ / "cfg");
  std::ofstream(dir_ / "cfg") << "a file where the folder was";
  auto st = app.SetServerURL("http://x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text().rfind("create config dir: ", 0), 0u) << st.error().text();
  EXPECT_EQ(*app.GetServerURL(), before);
  ASSERT_FALSE(app.DismissUpdate("v9.9.9"));
  EXPECT_EQ(app.config().DismissedUpdateVersion, "");
}

// Without $HOME or $XDG_CONFIG_HOME there is no configuration folder: every
// method that needs one says why, and the rest still answer.
TEST_F(AppPosixTest, StartupStoppedEarlyAnswersWithError) {
  auto home = getEnv("HOME");
  auto xdg = getEnv("XDG_CONFIG_HOME");
  unsetEnv("HOME");
  unsetEnv("XDG_CONFIG_HOME");
  App app(App::Options{"", std::make_shared<store::MemoryStore>()});
  app.startup(nullptr);
  if (home) setEnv("HOME", *home);
  if (xdg) setEnv("XDG_CONFIG_HOME", *xdg);

  auto url = app.GetServerURL();
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().text(),
            "start-up did not complete: resolve user config dir: neither $XDG_CONFIG_HOME nor "
            "$HOME are defined");
  EXPECT_FALSE(app.SetServerURL("http://x"));
  EXPECT_NE(logs_.find("startup: resolve user config dir: "), std::string::npos);
  EXPECT_EQ(app.GetAppInfo().version, "v0.8.7");
}

}  // namespace
}  // namespace tavrix
