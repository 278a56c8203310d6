// The scheduler over the real engine and both simulators, on a fake clock:
// time moves only when a test moves it.
#include "app/sync/scheduler.h"

#include "app/sync/engine_fixture.h"

namespace tavrix::sync {
namespace {

using std::chrono::minutes;

class SchedulerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    now_ = SysTime{} + std::chrono::hours(24 * 365 * 50);
    makeScheduler();
  }
  void TearDown() override {
    awaitEnd();
    sched_.reset();
    EngineTest::TearDown();
  }
  // The engine's final states reach the scheduler as App hands them on.
  void makeScheduler() {
    sched_ = std::make_unique<Scheduler>(SchedulerDeps{
        .now = [this] { return now_.load(); },
        .settings =
            [this] {
              return AutoSyncSettings{autoSync_, minutes(30)};
            },
        .signedIn = [] { return true; },
        .running = [this] { return engine_->running(); },
        .pendingUploads = [this] { return queued(); },
        .tallyCompany = [this]() -> Result<std::string> {
          auto hs = tally::New("127.0.0.1", tally_->port()).Handshake(Context::background());
          if (hs.status != tally::StatusConnected) return fail(hs.detail);
          return hs.company;
        },
        .resolveCompany = [this]() -> Result<std::string> { return companyID_; },
        .alterCounter =
            [this](const std::string& company) {
              return tally::New("127.0.0.1", tally_->port())
                  .VoucherAlterCounter(Context::background(), company);
            },
        .startRun =
            [this](const std::string& id) {
              runs_++;
              clearEvents();
              return engine_->StartDayBookSync(id, "", "");
            },
        .startDrain =
            [this] {
              drains_++;
              clearEvents();
              return engine_->StartQueueDrain();
            },
    });
  }
  // Lets whatever the last tick started finish, then hands its final state
  // on at the current fake time.
  SyncState finish() {
    SyncState s = awaitEnd();
    sched_->runEnded(s);
    return s;
  }
  void advance(Duration d) {
    now_ = now_.load() + std::chrono::duration_cast<SysTime::duration>(d);
  }
  Duration untilNext() { return sched_->nextWake() - now_.load(); }

  std::atomic<SysTime> now_;
  bool autoSync_ = true;
  int runs_ = 0, drains_ = 0;
  std::unique_ptr<Scheduler> sched_;
};

TEST_F(SchedulerTest, RunsWhenTheIntervalHasPassedThenSkipsWhileTallyIsUnchanged) {
  advance(minutes(29));
  sched_->tick();
  EXPECT_EQ(runs_, 0);
  advance(minutes(1));
  sched_->tick();
  ASSERT_EQ(runs_, 1);
  ASSERT_EQ(finish().Phase, "done");
  EXPECT_EQ(cloudVouchers(today_.addDays(-74), today_), wantVouchers(today_.addDays(-74), today_));
  EXPECT_EQ(untilNext(), minutes(30));

  // Nothing changed in Tally and nothing is queued: no run, and the wait
  // starts again from the check.
  advance(minutes(30));
  sched_->tick();
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(untilNext(), minutes(30));

  // A voucher edited in Tally raises the counter: the next look runs.
  tally_->company().edit({.count = 1});
  advance(minutes(30));
  sched_->tick();
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(finish().Phase, "done");
}

TEST_F(SchedulerTest, NeverOverlapsTheUsersRunAndWaitsFromItsEnd) {
  MutexLock hold(link_->tallyMutex());  // keeps the user's run at its first export
  ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
  advance(minutes(30));
  sched_->tick();
  EXPECT_EQ(runs_, 0);
  EXPECT_LE(untilNext(), kPausedRecheck);
  hold.unlock();

  advance(minutes(5));
  ASSERT_EQ(finish().Phase, "done");
  advance(minutes(29));
  sched_->tick();
  EXPECT_EQ(runs_, 0);
  advance(minutes(1));
  sched_->tick();
  EXPECT_EQ(runs_, 1);
  finish();
}

TEST_F(SchedulerTest, FailuresDoubleTheWaitUpToFourHoursAndSuccessResetsIt) {
  cloud_->setFault({.mode = "500"});
  std::vector<Duration> waits;
  for (int i = 0; i < 5; ++i) {
    advance(untilNext());
    sched_->tick();
    ASSERT_EQ(runs_, i + 1);
    ASSERT_EQ(finish().Phase, "error");
    waits.push_back(untilNext());
  }
  EXPECT_EQ(waits, (std::vector<Duration>{minutes(60), minutes(120), minutes(240), minutes(240),
                                          minutes(240)}));

  // One minute early does nothing; on time, and with the server healthy,
  // the run succeeds and the wait is the interval again.
  cloud_->clearFault();
  advance(untilNext() - minutes(1));
  sched_->tick();
  EXPECT_EQ(runs_, 5);
  advance(minutes(1));
  sched_->tick();
  ASSERT_EQ(finish().Phase, "done");
  EXPECT_EQ(untilNext(), minutes(30));
}

TEST_F(SchedulerTest, QueuedUploadsAreRetriedWithoutAutoSyncAndClearWhenTheServerIsBack) {
  autoSync_ = false;
  // A run the user started queues a chunk while the service is unavailable.
  setImportFaults({.upload = "503"});
  ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
  ASSERT_TRUE(finish().Queued);
  ASSERT_EQ(queued(), 1);
  setImportFaults({});

  // Still away: the drain fails, keeps the queue and backs off.
  ASSERT_TRUE(cloud_->setUnreachable(true));
  advance(minutes(30));
  sched_->tick();
  ASSERT_EQ(drains_, 1);
  SyncState s = finish();
  EXPECT_EQ(s.Phase, "error");
  EXPECT_TRUE(s.Queued);
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(untilNext(), minutes(60));

  // Back: the next retry sends it, no Tally run is made, the queue and its
  // spool file are gone and the wait is reset.
  ASSERT_TRUE(cloud_->setUnreachable(false));
  advance(minutes(60));
  sched_->tick();
  ASSERT_EQ(drains_, 2);
  s = finish();
  EXPECT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Totals.ChunksUploaded, 1);
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(queued(), 0);
  EXPECT_TRUE(spoolFiles().empty());

  // Nothing queued and automatic sync off: nothing more happens.
  advance(std::chrono::hours(8));
  sched_->tick();
  EXPECT_EQ(drains_ + runs_, 2);
}

TEST_F(SchedulerTest, TallyClosedPausesWithItsReasonAndLooksAgainSoon) {
  setTallyFaults({.modes = {"no_company"}});
  advance(minutes(30));
  sched_->tick();
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(sched_->status().paused, "Open a company in Tally to start syncing");
  EXPECT_EQ(untilNext(), kPausedRecheck);
  setTallyFaults({});
  advance(kPausedRecheck);
  sched_->tick();
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(sched_->status().paused, "");
  finish();
}

}  // namespace
}  // namespace tavrix::sync
