/*
 * Drives the App through its Core, by method name and JSON arguments, as the page would. One test
 * fixes the list of names, one covers start-up and simple settings, and one performs whole sync
 * runs against simulators. Each test that creates an App gives it a temporary folder of its own,
 * and starts the Core without a shell.
 */
#include "bridge/app_methods.h"

#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/env.h"
#include "sim/cloud/cloud_sim.h"
#include "sim/tally/server.h"
#include "store/credentials.h"

namespace tavrix::bridge {
namespace {

namespace fs = std::filesystem;

TEST(AppMethods, BindsEveryOperationOfTheApp) {
  std::vector<std::string> want = {
      "CancelSync",
      "CheckForUpdate",
      "CheckTallyConnection",
      "DismissImportFlag",
      "DismissUpdate",
      "DownloadImportCSV",
      "GetAppInfo",
      "GetAuthStatus",
      "GetAutoSync",
      "GetDayBookCoverage",
      "GetPendingUploadCount",
      "GetServerURL",
      "GetStartAtLogin",
      "GetSyncHistory",
      "GetSyncStatus",
      "GetTallyConfig",
      "ListImports",
      "ListServerCompanies",
      "Login",
      "Logout",
      "OpenDownloadPage",
      "QuitForUpdate",
      "ResolveCompany",
      "SetAutoSync",
      "SetAutoSyncInterval",
      "SetServerURL",
      "SetStartAtLogin",
      "SetTallyConfig",
      "StartDayBookSync",
      "StartReceivablesSync",
  };
  // Compares the complete list, order included, so binding a new operation means adding its name
  // here too.
  EXPECT_EQ(appMethods().names(), want);
}

// Removes the folder once everything declared after it is gone: Windows
// deletes no file the App still holds open.
struct RemovedAfter {
  fs::path dir;
  ~RemovedAfter() { fs::remove_all(dir); }
};

TEST(AppMethods, CallsReachTheAppThroughItsCore) {
  // The process id keeps test processes running side by side out of each other's folders; the
  // removal below clears anything left by an earlier process with the same id.
  fs::path dir = fs::temp_directory_path() / ("bridge-app-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Locals are destroyed in reverse order, so this must stay above the App for the folder to be
  // removed after it.
  RemovedAfter removed{dir};
  // Keeps a value from the developer's own environment from influencing the test.
  unsetEnv("TAVRIX_SERVER_URL");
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
  for (const auto& [k, v] : info->items()) keys.push_back(k);
  // The order counts as well: "version" before "isDev" is not alphabetical, so the record has to
  // keep its fields in the order they were added.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "isDev", "platform"}));

  ASSERT_TRUE(core.call("SetServerURL", json::array({"https://example.test/"})));
  auto url = core.call("GetServerURL", json::array());
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "https://example.test/");

  // A number where a string is expected must be refused, not converted. The check is on the
  // ErrBadArguments cause, so the wording of the message may change.
  auto bad = core.call("SetServerURL", json::array({42}));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(is(bad.error(), ErrBadArguments));
}

// Both kinds of run, started and read back through the bridge as the page
// does, against the simulators.
TEST(AppMethods, RunsEndWithTheReceivablesResultInTheirState) {
  fs::path dir = fs::temp_directory_path() / ("bridge-runs-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  RemovedAfter removed{dir};
  unsetEnv("TAVRIX_SERVER_URL");
  // Read once, so both ends of the simulated period agree even if midnight passes during the test.
  Date today = Date::today();
  sim::TallySim tally(sim::CompanyOptions{
      .from = today.addDays(-20).sysDays(), .to = today.sysDays(), .perDay = 3});
  ASSERT_FALSE(tally.start().empty());
  auto cloud = cloudsim::CloudSim::create({.demoPassword = "pw"});
  ASSERT_TRUE(cloud);
  auto url = (*cloud)->start();
  ASSERT_TRUE(url);

  App app(App::Options{dir.string(), std::make_shared<store::MemoryStore>()});
  Core core = appCore(app);
  core.startup(nullptr);
  // A failed call is recorded with its method name and yields a null JSON value; it does not stop
  // the test by itself.
  auto call = [&](const std::string& method, const json& args) {
    auto v = core.call(method, args);
    EXPECT_TRUE(v) << method << ": " << (v ? "" : v.error().text());
    return v.value_or(json());
  };
  call("SetServerURL", json::array({*url}));
  // The port is only known once the simulator has started, so it is passed on from there.
  call("SetTallyConfig", json::array({"127.0.0.1", tally.port()}));
  call("Login", json::array({"demo@tavrix.test", "pw"}));
  // Comes after both addresses are set and the login is done; the runs below take this id as their
  // first argument.
  std::string company = call("ResolveCompany", json::array())["companyId"];

  for (const char* method : {"StartReceivablesSync", "StartDayBookSync"}) {
    SCOPED_TRACE(method);
    json args = std::string(method) == "StartReceivablesSync" ? json::array({company})
                                                              : json::array({company, "", ""});
    // The slot frees a moment after the last run's final state.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
      auto started = core.call(method, args);
      if (started) break;
      // Only the refusal for a run still in progress is retried, for at most 30 seconds. Any other
      // error fails the test at once.
      ASSERT_EQ(started.error().text(), "a sync is already running");
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    json s;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);;) {
      s = call("GetSyncStatus", json::array());
      // Stopping on "error" too lets a failed run be reported straight away with its full state,
      // instead of after the two-minute limit.
      if (s["phase"] == "done" || s["phase"] == "error") break;
      ASSERT_LT(std::chrono::steady_clock::now(), until) << s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(s["phase"], "done") << s;
    // Checked before the lookup, because indexing a missing key of a non-const JSON object would
    // insert a null. The day book run must carry this result as well.
    ASSERT_TRUE(s.contains("receivables")) << s;
    const json& r = s["receivables"];
    EXPECT_EQ(r["skipped"], false);
    EXPECT_EQ(r["failedStep"], "");
    EXPECT_EQ(r["detail"], "");
    // Zero would mean the run finished without handling any simulated data.
    EXPECT_GT(r["ledgers"].get<int64_t>(), 0);
    EXPECT_GT(r["bills"].get<int64_t>(), 0);
    EXPECT_TRUE(r["unmappedNames"].is_array());
    // Fixes the number of fields, so adding or dropping one in the record means changing this
    // figure.
    EXPECT_EQ(r.size(), 19u);
  }
}

}  // namespace
}  // namespace tavrix::bridge
