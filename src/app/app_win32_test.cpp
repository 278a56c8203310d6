#include <windows.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_support.h"
#include "base/win32.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

TEST(AppWin32, AppInfoSaysWindows) {
  App app;
  json j = app.GetAppInfo();
  EXPECT_EQ(marshalJSON(j), R"({"version":"v0.8.7","isDev":false,"platform":"windows"})");
}

class AppWin32Test : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The roaming folder of a user whose name has spaces and letters
    // outside ASCII; the core takes it as UTF-8.
    folder_ = win32::narrow(dir_.wstring()) + "\\Dévi Ñame テスト " +
              std::to_string(std::random_device{}()) + "\\TavrixSyncAgent";
  }
  std::unique_ptr<App> start() {
    auto app = std::make_unique<App>(App::Options{folder_, creds_});
    app->startup(nullptr);
    return app;
  }
  fs::path wide(const std::string& name) const {
    return fs::path(win32::widen(folder_ + "\\" + name));
  }

  std::string folder_;
  std::shared_ptr<store::MemoryStore> creds_ = std::make_shared<store::MemoryStore>();
};

TEST_F(AppWin32Test, SettingsAndDatabaseInAUserFolderOutsideAscii) {
  {
    auto app = start();
    ASSERT_TRUE(app->SetServerURL("http://127.0.0.1:7000/"));
    ASSERT_TRUE(app->DismissUpdate("v0.9.0"));
  }
  EXPECT_TRUE(fs::is_regular_file(wide("config.json")));
  EXPECT_TRUE(fs::is_regular_file(wide("sync.db")));
  EXPECT_EQ(logs_.find("startup: "), std::string::npos) << logs_;

  auto again = start();
  EXPECT_EQ(*again->GetServerURL(), "http://127.0.0.1:7000/");
  EXPECT_EQ(again->config().DismissedUpdateVersion, "v0.9.0");
}

// Another program (an editor, a virus scanner) holding the settings file
// open: the change fails with a sentence, and the file and the setting in
// force are as they were; once it lets go, the change goes through.
TEST_F(AppWin32Test, SettingsHeldOpenElsewhereAreNotLost) {
  auto app = start();
  ASSERT_TRUE(app->SetServerURL("http://old.example/"));
  std::string before = read(wide("config.json"));
  HANDLE h = CreateFileW(wide("config.json").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto st = app->SetServerURL("http://new.example/");
  CloseHandle(h);
  ASSERT_FALSE(st);
  EXPECT_TRUE(
      st.error().text().starts_with("write config: rename " + folder_ + "/config.json.tmp: "))
      << st.error().text();
  EXPECT_EQ(*app->GetServerURL(), "http://old.example/");
  EXPECT_EQ(read(wide("config.json")), before);
  EXPECT_FALSE(fs::exists(wide("config.json.tmp")));

  ASSERT_TRUE(app->SetServerURL("http://new.example/"));
  EXPECT_EQ(*app->GetServerURL(), "http://new.example/");
}

}  // namespace
}  // namespace tavrix
