#include "bridge/app_methods.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "store/credentials.h"

namespace tavrix::bridge {
namespace {

namespace fs = std::filesystem;

TEST(AppMethods, BindsEveryOperationOfTheApp) {
  std::vector<std::string> want = {
      "CancelSync",          "CheckForUpdate",      "CheckTallyConnection", "DismissImportFlag",
      "DismissUpdate",       "DownloadImportCSV",   "GetAppInfo",           "GetAuthStatus",
      "GetDayBookCoverage",  "GetPendingUploadCount", "GetServerURL",       "GetSyncHistory",
      "GetSyncStatus",       "GetTallyConfig",      "ListImports",          "ListServerCompanies",
      "Login",               "Logout",              "OpenDownloadPage",     "QuitForUpdate",
      "ResolveCompany",      "SetServerURL",        "SetTallyConfig",       "StartDayBookSync",
      "StartReceivablesSync",
  };
  EXPECT_EQ(appMethods().names(), want);
}

TEST(AppMethods, CallsReachTheAppThroughItsCore) {
  fs::path dir = fs::temp_directory_path() / ("bridge-app-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ::unsetenv("TAVRIX_SERVER_URL");
  App app(App::Options{dir.string(), std::make_shared<store::MemoryStore>()});
  Core core = appCore(app);

  // Before start-up the settings are not there yet: the App says so.
  auto early = core.call("GetServerURL", json::array());
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().text(), "start-up did not complete");

  core.startup(nullptr);
  auto info = core.call("GetAppInfo", json::array());
  ASSERT_TRUE(info) << info.error().text();
  std::vector<std::string> keys;
  for (auto& [k, v] : info->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "isDev", "platform"}));

  ASSERT_TRUE(core.call("SetServerURL", json::array({"https://example.test/"})));
  auto url = core.call("GetServerURL", json::array());
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "https://example.test/");

  auto bad = core.call("SetServerURL", json::array({42}));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(is(bad.error(), ErrBadArguments));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrix::bridge
