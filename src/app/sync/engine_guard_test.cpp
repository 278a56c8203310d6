// What keeps a run from harming the data it moves: the company open in
// Tally checked against the one the run is for, a sweep that cannot skip an
// edit, and a spool folder that comes back when removed.
#include "app/sync/engine_fixture.h"
#include "base/text.h"
#include "tally/requests.h"

namespace tavrix::sync {
namespace {

struct SyncStateSeen {
  std::string lastSyncDate;
  int64_t lastAlterID = 0;
  bool operator==(const SyncStateSeen&) const = default;
};

class GuardTest : public EngineTest {
 protected:
  SyncStateSeen serverState() {
    auto cov = client_->GetDayBookCoverage(companyID_);
    EXPECT_TRUE(cov);
    if (!cov || !cov->SyncState) return {};
    return {cov->SyncState->LastSyncDate, cov->SyncState->LastAlterID};
  }
  int64_t allCloudVouchers() { return cloudVouchers(tally::EarliestDate, today_); }

  // Edits one voucher dated well before the last synced day, then moves a
  // recent one to today, so the date pass carries a later alteration to
  // the server before the sweep runs. Returns the first one's index.
  size_t editOldThenToday() {
    sim::Company& c = tally_->company();
    auto old = c.edit(
        {.count = 1, .from = today_.addDays(-60).sysDays(), .to = today_.addDays(-20).sysDays()});
    EXPECT_EQ(old.size(), 1u);
    // One the service imports, or its alteration would not reach it.
    for (int round = 0; round < 20; ++round) {
      auto moved = c.edit({.count = 1,
                           .from = today_.addDays(-9).sysDays(),
                           .to = today_.addDays(-5).sysDays(),
                           .backdateTo = today_.sysDays()});
      if (!moved.empty() && imported(c.vouchers()[moved[0]])) break;
    }
    return old.at(0);
  }
  std::pair<int64_t, int64_t> cloudAndTallyAlter(size_t i) {
    sim::Company& c = tally_->company();
    const sim::Voucher& v = c.vouchers()[i];
    return {cloudVoucher(c.guid(v.masterId)).first, c.alterId(i)};
  }
};

TEST_F(GuardTest, ARunRefusesACompanyOpenedInTallySinceItWasResolved) {
  settle();
  const std::string linked = tally_->company().name();
  const SyncStateSeen before = serverState();
  const int64_t held = allCloudVouchers();
  const size_t rowsBefore = rows().size();
  tally_->openCompany("Beta Exports LLP", 99);
  const std::string want = "Tally now has \"Beta Exports LLP\" open, not " + quote(linked) +
                           " that this sync is for \u2014 open " + quote(linked) +
                           " in Tally, or reopen the Dashboard in a minute to link \"Beta "
                           "Exports LLP\".";

  // Whether or not the other company has a server company of its own yet.
  for (bool otherLinked : {false, true}) {
    SCOPED_TRACE(otherLinked ? "other company linked" : "other company not linked");
    if (otherLinked) {
      ASSERT_TRUE(cloudsim::createCompany(cloud_->store(), orgID_, "beta exports llp"));
    }
    for (const char* from : {"", "2024-04-01"}) {
      SCOPED_TRACE(*from != 0 ? "full run" : "incremental run");
      SyncState s = run(from);
      EXPECT_EQ(s.Phase, "error");
      EXPECT_EQ(s.Detail, want);
      EXPECT_EQ(s.Totals.ChunksUploaded + s.Totals.ChunksQueued + s.Totals.ChunksSkipped, 0);
      EXPECT_EQ(eventCount("sync:transfer"), 0) << "nothing was exported";
    }
    clearEvents();
    ASSERT_TRUE(engine_->StartReceivablesSync(companyID_));
    SyncState s = awaitEnd();
    EXPECT_EQ(s.Phase, "error");
    EXPECT_EQ(s.Pass, "receivables");
    EXPECT_EQ(s.Detail, want);
    EXPECT_FALSE(s.Receivables);
  }

  EXPECT_EQ(allCloudVouchers(), held) << "nothing of the other company went in";
  EXPECT_EQ(serverState(), before);
  EXPECT_EQ(rows().size(), rowsBefore);
  EXPECT_TRUE(spoolFiles().empty());

  // The linked company open again: the run goes through.
  tally_->openCompany(linked, ground_.seed);
  EXPECT_EQ(run().Phase, "done");
}

TEST_F(GuardTest, AnEditThatAnUnfinishedSweepLeftBehindIsSweptNextTime) {
  settle();
  struct Case {
    const char* name;
    sim::Faults fault;
    bool cancel;
  };
  const Case cases[] = {
      {"sweep export fails",
       {.modes = {"http_error"}, .status = 500, .collections = {"TxEditedVouchers"}},
       false},
      {"sweep cancelled",
       {.modes = {"slow"}, .delayMs = 60'000, .collections = {"TxEditedVouchers"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t old = editOldThenToday();
    setTallyFaults(c.fault);
    clearEvents();
    ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
    if (c.cancel) {
      awaitState([](const json& s) { return s["pass"] == "sweep"; });
      for (auto until = Clock::now() + 30s; tally_->held() == 0 && Clock::now() < until;)
        std::this_thread::sleep_for(5ms);
      engine_->CancelSync();
    }
    SyncState failed = awaitEnd();
    ASSERT_EQ(failed.Phase, "error");
    EXPECT_EQ(rows().back().Pass, "sweep");
    EXPECT_EQ(rows().back().Status, "error");
    EXPECT_GT(serverState().lastAlterID, cloudAndTallyAlter(old).second)
        << "the date pass raised the server's mark above the edit";
    setTallyFaults({});

    SyncState s = run();
    ASSERT_EQ(s.Phase, "done") << s.Detail;
    auto [cloud, tally] = cloudAndTallyAlter(old);
    EXPECT_EQ(cloud, tally) << "the edit reached the cloud";
    EXPECT_EQ(rows().back().Status, "done");
  }
  Date created = today_.addDays(-ground_.orgAgeDays);
  EXPECT_EQ(cloudVouchers(created, today_), wantVouchers(created, today_));
}

TEST_F(GuardTest, ACompletedSweepLeavesTheServersMarkInCharge) {
  settle();
  auto mark = db_->LookupSweepMark(orgID_, companyID_);
  ASSERT_TRUE(mark);
  ASSERT_TRUE(*mark);
  EXPECT_EQ(**mark, tally_->company().lastAlterId()) << "read before the passes";
  // With every edit sent, the next sweep asks exactly what it asked before.
  sim::Company& c = tally_->company();
  int64_t want = 0;
  for (size_t i : c.edit({.count = 4,
                  .from = today_.addDays(-60).sysDays(),
                  .to = today_.addDays(-20).sysDays()}))
    want += imported(c.vouchers()[i]);
  SyncState s = run();
  ASSERT_EQ(s.Phase, "done");
  EXPECT_EQ(rows().back().Pass, "sweep");
  EXPECT_EQ(rows().back().Updated, want) << "only the new edits";
  EXPECT_EQ(logs().find("where the last completed sweep ended"), std::string::npos);
}

TEST_F(GuardTest, ASpoolFolderRemovedUnderARunningAgentIsMadeAgain) {
  settle();
  fs::remove_all(db_->SpoolDir());
  tally_->company().edit({.count = 1, .from = today_.addDays(-3).sysDays()});
  SyncState s = run();
  EXPECT_EQ(s.Phase, "done") << s.Detail;

  // A voucher moved to today: the date pass has something to send.
  fs::remove_all(db_->SpoolDir());
  tally_->company().edit({.count = 1,
                          .from = today_.addDays(-9).sysDays(),
                          .to = today_.addDays(-5).sysDays(),
                          .backdateTo = today_.sysDays()});
  setImportFaults({.upload = "503", .uploadCount = 1000});
  s = run();
  EXPECT_EQ(s.Phase, "error");
  EXPECT_TRUE(s.Queued) << s.Detail;
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(spoolFiles().size(), 1u);

  setImportFaults({});
  EXPECT_EQ(run().Phase, "done");
  EXPECT_EQ(queued(), 0);
  EXPECT_TRUE(spoolFiles().empty());
}

}  // namespace
}  // namespace tavrix::sync
