/*
 * Runs App without a window against a temporary folder and an in-memory credential store. The
 * tests change settings through App, then look past it at config.json, the stored tokens and the
 * log, to see what was really kept.
 */
#include "app/app.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/test_support.h"
#include "base/env.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

class AppTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // A value left in the environment would otherwise replace the default server URL that some
    // tests expect.
    unsetEnv("TAVRIX_SERVER_URL");
    creds_ = std::make_shared<store::MemoryStore>();
  }
  // Gives App the same store as the test, so tokens can be planted and read from outside.
  std::unique_ptr<App> start(const std::string& dir = "") {
    auto app =
        std::make_unique<App>(App::Options{dir.empty() ? (dir_ / "cfg").string() : dir, creds_});
    app->startup(nullptr);
    return app;
  }
  std::shared_ptr<store::MemoryStore> creds_;
};

TEST_F(AppTest, FirstStartWritesDefaults) {
  setEnv("TAVRIX_SERVER_URL", "http://127.0.0.1:7000");
  auto app = start();
  // Cleared before the check, so the URL must have been taken during start-up.
  unsetEnv("TAVRIX_SERVER_URL");
  EXPECT_EQ(*app->GetServerURL(), "http://127.0.0.1:7000");
  EXPECT_TRUE(fs::exists(dir_ / "cfg" / "config.json"));
  EXPECT_EQ(app->config().TallyPort, 9000);
}

TEST_F(AppTest, MalformedConfigRunsOnDefaultsAndKeepsFile) {
  fs::create_directories(dir_ / "cfg");
  // The port is a string where a number belongs, which makes parsing fail.
  std::ofstream(dir_ / "cfg" / "config.json") << R"({"tallyPort":"9000"})";
  auto app = start();
  EXPECT_EQ(*app->GetServerURL(), store::DefaultServerURL);
  EXPECT_EQ(app->config().TallyHost, "localhost");
  EXPECT_EQ(read(dir_ / "cfg" / "config.json"), R"({"tallyPort":"9000"})");
  EXPECT_NE(logs_.find("startup: load config: parse "), std::string::npos) << logs_;
}

TEST_F(AppTest, SetServerURLStoresVerbatimAndDropsOldToken) {
  auto app = start();
  std::string old = *app->GetServerURL();
  ASSERT_TRUE(store::TokenStore(creds_, old).SaveToken("old-token"));
  // Planted for the new URL before the switch, to show that changing servers deletes only the
  // token of the one left.
  ASSERT_TRUE(store::TokenStore(creds_, "http://new.example/").SaveToken("kept"));

  ASSERT_TRUE(app->SetServerURL("http://new.example/"));
  EXPECT_EQ(*app->GetServerURL(), "http://new.example/");
  // The trailing "/" has to survive, as tokens are looked up by the URL's exact text.
  EXPECT_NE(read(dir_ / "cfg" / "config.json").find(R"("serverUrl": "http://new.example/")"),
            std::string::npos);
  EXPECT_EQ(*store::TokenStore(creds_, old).LoadToken(), "") << "the old server's token is gone";
  EXPECT_EQ(*store::TokenStore(creds_, "http://new.example/").LoadToken(), "kept");

  ASSERT_TRUE(app->SetServerURL(old));
  EXPECT_EQ(*store::TokenStore(creds_, "http://new.example/").LoadToken(), "")
      << "changing away deletes the token of the URL left";
}

TEST_F(AppTest, DismissUpdateWritesAndClears) {
  auto app = start();
  ASSERT_TRUE(app->DismissUpdate("v0.9.0"));
  EXPECT_NE(read(dir_ / "cfg" / "config.json").find(R"("dismissedUpdateVersion": "v0.9.0")"),
            std::string::npos);
  ASSERT_TRUE(app->DismissUpdate(""));
  // An empty version removes the key altogether instead of writing an empty string.
  EXPECT_EQ(read(dir_ / "cfg" / "config.json").find("dismissedUpdateVersion"), std::string::npos);
}

}  // namespace
}  // namespace tavrix
