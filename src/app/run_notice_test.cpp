/*
 * Tests the notice in two ways. A table feeds made-up final states to runNotice and compares the
 * whole sentence. Then a real App runs against simulated Tally and cloud servers, with a hook that
 * collects each run's end; the test thread waits in awaitEnd for the nth one and checks who
 * started it.
 */
#include "app/run_notice.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/sync/lifecycle_names.h"
#include "applog/log.h"
#include "base/date.h"
#include "base/env.h"
#include "sim/cloud/accounts.h"
#include "sim/cloud/cloud_sim.h"
#include "sim/tally/server.h"

namespace tavrix {
namespace {

// Totals and Queued keep their defaults, so a case sets just what it is about. The pass is filled
// in but plays no part in the notice.
sync::SyncState ended(sync::Phase phase, const char* detail = "") {
  sync::SyncState s;
  s.Phase = phase;
  s.Pass = sync::Pass::date;
  s.Detail = detail;
  return s;
}

TEST(RunNotice, OneSentenceOnlyForRunsNobodyWatched) {
  sync::SyncState done = ended(sync::Phase::done);
  sync::SyncState failed = ended(sync::Phase::error, "tally export timed out");
  sync::SyncState offline = ended(sync::Phase::error, "server unreachable");
  // Error phase and queued together, to show that the queue's sentence wins.
  offline.Queued = true;
  sync::SyncState doneQueued = ended(sync::Phase::done);
  doneQueued.Totals.ChunksQueued = 2;
  sync::SyncState noParty = ended(sync::Phase::done);
  noParty.Totals.SkippedNoParty = 3;
  sync::SyncState oneNoParty = ended(sync::Phase::done);
  oneNoParty.Totals.SkippedNoParty = 1;
  // Does two jobs: the error has to outrank the four skipped vouchers, and the detail's full stop
  // has to disappear inside the brackets.
  sync::SyncState failedNoParty = ended(sync::Phase::error, "Import failed.");
  failedNoParty.Totals.SkippedNoParty = 4;

  const std::string queuedText =
      "Tavrix could not be reached, so uploads are queued; they go out by themselves once the "
      "connection is back.";
  const std::string failedText =
      "The last sync failed (tally export timed out); open Tavrix Sync Agent to see why and "
      "retry.";
  const std::string noPartyText =
      "3 vouchers were skipped because their party is missing in Tavrix; add the parties, then "
      "re-sync the affected dates from Imports.";
  using O = RunOrigin;
  struct Case {
    const char* name;
    sync::SyncState state;
    RunOrigin origin;
    bool inFront;
    std::optional<std::string> want;
  } cases[] = {
      {"watched error", failed, O::user, true, std::nullopt},
      {"watched queue", offline, O::user, true, std::nullopt},
      {"user run, window behind", failed, O::user, false, failedText},
      {"automatic run in front of the user", failed, O::automatic, true, failedText},
      {"automatic run went well", done, O::automatic, false, std::nullopt},
      {"offline: queued, not a failure", offline, O::automatic, false, queuedText},
      {"done, some queued", doneQueued, O::automatic, false, queuedText},
      {"a new flag", noParty, O::automatic, false, noPartyText},
      {"one voucher", oneNoParty, O::user, false,
       "1 voucher was skipped because its party is missing in Tavrix; add the party, then re-sync "
       "the affected dates from Imports."},
      {"an error outranks a flag", failedNoParty, O::automatic, false,
       "The last sync failed (Import failed); open Tavrix Sync Agent to see why and retry."},
      {"no detail", ended(sync::Phase::error), O::automatic, false,
       "The last sync failed; open Tavrix Sync Agent to see why and retry."},
      {"cancelled", ended(sync::Phase::error, "Sync cancelled"), O::automatic, false, std::nullopt},
      {"the queue's own retry", offline, O::retry, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runNotice({c.state, c.origin}, c.inFront), c.want) << c.name;
  }
}

// The hook the desktop window listens on hears every run's end once, with
// who started it: the page, or automatic sync behind the user's back.
class RunEndedHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes that run side by side out of each other's
    // folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("run-ended-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    // Swallows log lines for the length of the test; TearDown puts the stderr sink back.
    applog::setOutput([](std::span<const char>) { return true; });
    auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    tally_ = std::make_unique<sim::TallySim>(
        sim::CompanyOptions{.from = today - std::chrono::days(6), .to = today, .perDay = 1});
    ASSERT_FALSE(tally_->start().empty());
    auto c = cloudsim::CloudSim::create({});
    ASSERT_TRUE(c) << c.error().text();
    cloud_ = std::move(*c);
    auto url = cloud_->start();
    ASSERT_TRUE(url);
    auto org = cloudsim::putOrg(cloud_->store(), {"", "Org", Date::today().addDays(-7).iso()});
    ASSERT_TRUE(org);
    // The user is tied to the organisation by its id, so the organisation has to be stored first.
    ASSERT_TRUE(cloudsim::putUser(cloud_->store(), "u@example.com", "pw", "U", "owner", org->id));

    setEnv("TAVRIX_SERVER_URL", *url);
    App::Options opts{(dir_ / "cfg").string(), std::make_shared<store::MemoryStore>()};
    // A short interval, so that the automatic run comes soon after it is switched on.
    opts.autoSyncInterval = std::chrono::seconds(1);
    app_ = std::make_unique<App>(std::move(opts));
    // Registered before startup so that no run can end unheard. The hook and the waiting test
    // thread share the list, hence the lock and the wake-up.
    app_->onRunEnded([this](const RunEnd& e) {
      std::lock_guard lock(mu_);
      ends_.push_back(e);
      cv_.notify_all();
    });
    app_->startup(nullptr);
    unsetEnv("TAVRIX_SERVER_URL");
    ASSERT_TRUE(app_->SetTallyConfig("127.0.0.1", tally_->port()));
    ASSERT_TRUE(app_->Login("u@example.com", "pw"));
  }
  void TearDown() override {
    // The App goes first: it talks to both simulators, and its hook writes to this fixture's
    // members. The folder is removed last, once nothing uses it.
    app_.reset();
    tally_.reset();
    cloud_.reset();
    applog::setOutput(applog::stderrSink());
    std::filesystem::remove_all(dir_);
  }
  // Counts from one and waits without a time limit. An end that arrived before the call is seen at
  // once, because the condition is checked before sleeping. The result is a copy, since the list
  // may grow as soon as the lock is released.
  RunEnd awaitEnd(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ends_.size() >= n; });
    return ends_[n - 1];
  }

  std::filesystem::path dir_;
  std::unique_ptr<sim::TallySim> tally_;
  std::unique_ptr<cloudsim::CloudSim> cloud_;
  std::unique_ptr<App> app_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RunEnd> ends_;  // guarded by mu_
};

TEST_F(RunEndedHookTest, TellsTheUsersRunFromAnAutomaticOne) {
  auto company = app_->ResolveCompany();
  ASSERT_TRUE(company) << company.error().text();
  ASSERT_TRUE(app_->StartDayBookSync(company->CompanyID, "", ""));
  RunEnd mine = awaitEnd(1);
  EXPECT_EQ(mine.origin, RunOrigin::user);
  EXPECT_EQ(mine.state.Phase, "done") << mine.state.Detail;

  ASSERT_TRUE(app_->SetAutoSync(true));
  // The first end stays in the list, so the automatic run's is the second.
  RunEnd automatic = awaitEnd(2);
  EXPECT_EQ(automatic.origin, RunOrigin::automatic);
  EXPECT_EQ(automatic.state.Phase, "done") << automatic.state.Detail;
  // Switched off before counting: at one run a second, a later one would add a third end.
  ASSERT_TRUE(app_->SetAutoSync(false));
  // The hook may still be called from elsewhere, so even this last look takes the lock.
  std::lock_guard lock(mu_);
  EXPECT_EQ(ends_.size(), 2u) << "one end per run";
}

}  // namespace
}  // namespace tavrix
