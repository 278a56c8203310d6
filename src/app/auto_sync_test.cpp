/*
 * Checks the automatic sync preference through App, then the thread's shutdown on a bare AutoSync.
 * The App tests work on real files in a temporary folder, so they also show what is written, what
 * survives a restart and what a failed write leaves behind.
 */
#include "app/auto_sync.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_support.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

class AutoSyncTest : public AppFixture {
 protected:
  std::unique_ptr<App> start() {
    auto app = std::make_unique<App>(App::Options{(dir_ / "cfg").string(), creds_});
    app->startup(nullptr);
    return app;
  }
  // Shared by each App a test starts, so a restart finds the same credentials.
  std::shared_ptr<store::MemoryStore> creds_ = std::make_shared<store::MemoryStore>();
};

TEST_F(AutoSyncTest, OffByDefaultAndSwitchedOnInItsOwnFile) {
  auto app = start();
  std::string config = read(dir_ / "cfg" / "config.json");
  AutoSyncStatus st = app->GetAutoSync();
  EXPECT_FALSE(st.enabled);
  EXPECT_EQ(st.intervalMinutes, 30);
  EXPECT_EQ(st.nextRunAt, "");
  // Reading the defaults must not create the file.
  EXPECT_FALSE(fs::exists(dir_ / "cfg" / "preferences.json"));

  auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(app->SetAutoSyncInterval(60));
  auto on = app->SetAutoSync(true);
  ASSERT_TRUE(on) << on.error().text();
  EXPECT_TRUE(on->enabled);
  EXPECT_EQ(on->intervalMinutes, 60);
  // The wait starts when it is switched on: the first look is an hour away.
  std::string soonest = formatRFC3339Nano(
      std::chrono::floor<std::chrono::seconds>(before + std::chrono::minutes(60)));
  // Compares text cut to 16 characters, which is up to the minute: "2024-01-01T11:30:05Z" sorts
  // after "2024-01-01T11:30".
  EXPECT_GE(on->nextRunAt, soonest.substr(0, 16)) << on->nextRunAt;
  EXPECT_EQ(read(dir_ / "cfg" / "config.json"), config);

  // The first App is gone before the second starts, so the values below come from disk.
  app.reset();
  app = start();
  EXPECT_TRUE(app->GetAutoSync().enabled);
  EXPECT_EQ(app->GetAutoSync().intervalMinutes, 60);
}

TEST_F(AutoSyncTest, RefusesOtherIntervalsAndUnwritableFolders) {
  auto app = start();
  for (int minutes : {0, 5, 45, 240}) {
    auto r = app->SetAutoSyncInterval(minutes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "interval must be 15, 30, 60 or 120 minutes");
  }
  EXPECT_EQ(app->GetAutoSync().intervalMinutes, 30);
  fs::create_directory(dir_ / "cfg" / "preferences.json");  // the rename cannot replace a folder
  // The save fails before the scheduler is told, and the preference reads as off afterwards.
  EXPECT_FALSE(app->SetAutoSync(true));
  EXPECT_FALSE(app->GetAutoSync().enabled);
}

// A stop that lands while the thread goes to sleep must still end it: the
// wait once missed such a stop under Windows and held the join forever.
TEST_F(AutoSyncTest, StopsWheneverItIsAsked) {
  Session session(creds_, (dir_ / "cfg").string());
  ASSERT_TRUE(session.startup());
  TallyLink tally;
  sync::Engine engine(sync::Deps{.tally = tally,
                                 .account = session,
                                 .db = nullptr,
                                 .spool = std::make_shared<store::Spool>(dir_.string()),
                                 .events = nullptr},
                      {});
  // Each round ends in the destructor, which stops and joins. Odd rounds yield first, so the stop
  // meets the thread at different points on its way to sleep.
  for (int i = 0; i < 200; ++i) {
    AutoSync autoSync(session, tally, Duration::zero(), true);
    autoSync.start(engine, nullptr);
    if (i % 2 == 1) std::this_thread::yield();
    EXPECT_EQ(autoSync.status().nextRunAt, "") << "off until the user switches it on";
  }
}

}  // namespace
}  // namespace tavrix
