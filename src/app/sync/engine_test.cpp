// The engine end to end against tally-sim and cloud-sim in-process, with a
// real sync database and spool folder.
#include "app/sync/engine_fixture.h"

namespace tavrix::sync {
namespace {

// Three runs in a row share one database, and rows() keeps growing over them while phases() shows
// only the latest run. That is why the later checks count back from the end of rs.
TEST_F(EngineTest, FirstRunUploadsEveryChunkAndAnUnchangedRerunSkipsThem) {
  // With no last synced day the plan starts at the organisation's creation date, which the
  // expected spans place 74 days ago.
  Date start = today_.addDays(-74);
  SyncState s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Pass, "date");
  EXPECT_EQ(s.OrgName, "Test Org");
  EXPECT_FALSE(s.Queued);
  EXPECT_TRUE(s.TooLarge.empty());
  EXPECT_EQ(s.Totals.ChunksUploaded, 3);
  EXPECT_EQ(s.Totals.Created, wantVouchers(start, today_));
  EXPECT_EQ(cloudVouchers(start, today_), wantVouchers(start, today_));
  // Export, upload and import take turns chunk by chunk; a chunk is imported before the next is
  // exported. Three chunks give 3 x 3 phases and then done.
  EXPECT_EQ(phases(), (std::vector<std::string>{"exporting", "uploading", "importing", "exporting",
                                                "uploading", "importing", "exporting", "uploading",
                                                "importing", "done"}));
  EXPECT_GT(eventCount("sync:job-progress"), 0);
  auto rs = rows();
  ASSERT_EQ(rs.size(), 3u);
  std::vector<std::pair<std::string, std::string>> spans;
  for (const auto& r : rs) {
    EXPECT_EQ(r.Status, "done");
    EXPECT_FALSE(r.JobID.empty());
    spans.emplace_back(r.FromDate, r.ToDate);
  }
  // Chunks hold at most 31 days with both ends included and never overlap. The 75 days from start
  // to today become 31 + 31 + 13: offsets 0 to 30, 31 to 61 and 62 to 74.
  EXPECT_EQ(spans, (std::vector<std::pair<std::string, std::string>>{
                       {start.iso(), start.addDays(30).iso()},
                       {start.addDays(31).iso(), start.addDays(61).iso()},
                       {start.addDays(62).iso(), today_.iso()}}));
  EXPECT_TRUE(spoolFiles().empty());

  // The server now says it holds everything up to the span's start again:
  // the same ranges export the same bytes and are skipped one by one. The
  // sweep then sends that first day, the server naming no alter ID seen.
  setLastSync(start);
  s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Totals.ChunksSkipped, 3);
  EXPECT_EQ(s.Totals.ChunksUploaded, 1);
  // A skipped chunk is still exported, since only its bytes can show that nothing changed; it then
  // goes to skipped-unchanged in place of uploading and importing.
  EXPECT_EQ(phases(),
            (std::vector<std::string>{"exporting", "skipped-unchanged", "exporting",
                                      "skipped-unchanged", "exporting", "skipped-unchanged",
                                      "exporting", "uploading", "importing", "done"}));
  rs = rows();
  // The sweep writes the last row of an incremental run, so the last date chunk is the row before
  // it.
  EXPECT_EQ(rs[rs.size() - 2].Status, "skipped");
  EXPECT_EQ(rs.back().Pass, "sweep");
  EXPECT_EQ(rs.back().ToDate, start.iso());
  EXPECT_TRUE(spoolFiles().empty());

  // An incremental run starts at the server's last synced day.
  setLastSync(today_);
  s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  rs = rows();
  // With the last synced day equal to today the date pass is a single one-day chunk. That day is
  // synced again rather than left out.
  EXPECT_EQ(rs[rs.size() - 2].FromDate, today_.iso());
  EXPECT_EQ(rs[rs.size() - 2].ToDate, today_.iso());
  EXPECT_EQ(cloudVouchers(start, today_), wantVouchers(start, today_));
}

// Equal bytes are no reason to skip when the earlier import left vouchers out for want of a party.
// Skipping here would keep those vouchers out of the cloud until Tally's data changed.
TEST_F(EngineTest, UnknownPartiesMakeTheSameBytesGoAgainWithForce) {
  // The second argument is how many days ago the organisation was created, so it has to agree with
  // start below.
  startCloud({}, 10);
  Date start = today_.addDays(-10);
  ASSERT_TRUE(cloud_->imports().setParties(companyID_, {"nobody known"}, true));
  SyncState s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  ASSERT_GT(s.Totals.SkippedNoParty, 0);

  ASSERT_TRUE(cloud_->imports().setParties(companyID_, {}, false));
  // Moving the last synced day back to start makes the plan cut the same single 11-day range, and
  // so export the bytes already known.
  setLastSync(start);
  s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Totals.ChunksSkipped, 0);
  EXPECT_EQ(s.Totals.ChunksUploaded, 2) << "the date chunk, then the sweep";
  EXPECT_GT(s.Totals.Created, 0) << "the forced upload imported the vouchers skipped before";
  EXPECT_EQ(cloudVouchers(start, today_), wantVouchers(start, today_));
}

// Dates given by the user override the skipping of known bytes, and such runs make no sweep, so
// the upload counts here are date chunks alone.
TEST_F(EngineTest, FullAndGapRunsForceTheirRanges) {
  SyncState s = run(today_.addDays(-40).iso());
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Pass, "full");
  // 41 days counting both ends: 31 + 10.
  EXPECT_EQ(s.Totals.ChunksUploaded, 2);

  // A future end is clamped to today; from after to gives one chunk on the end.
  s = run(today_.addDays(-20).iso(), today_.addDays(-25).iso());
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  // A to date makes the pass a gap even when a from date is given as well.
  EXPECT_EQ(s.Pass, "gap");
  EXPECT_EQ(s.FromDate, today_.addDays(-25).iso());
  EXPECT_EQ(s.ToDate, today_.addDays(-25).iso());
  EXPECT_EQ(s.Totals.ChunksUploaded, 1) << "forced: not skipped though the bytes are known";

  // Without a from date the start comes from the server's coverage, while the end five days ahead
  // is cut back to today.
  s = run("", today_.addDays(5).iso());
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Pass, "gap");
  EXPECT_EQ(s.ToDate, today_.iso());
  // ISO dates of equal length sort as text in date order, so comparing the strings is enough.
  for (const auto& r : rows()) EXPECT_LE(r.ToDate, today_.iso());
  EXPECT_EQ(cloudVouchers(today_.addDays(-40), today_), wantVouchers(today_.addDays(-40), today_));
}

// The spool file and the pending row live and go together: both are there while the chunk waits,
// and both are gone once it has been uploaded.
TEST_F(EngineTest, OfflineChunkIsQueuedThenDrainedFirstWhenTheServerIsBack) {
  Date start = today_.addDays(-74);
  // The first chunk goes through, then the service is unavailable.
  cloudsim::ImportFaults f;
  f.upload = "503";
  setImportFaults(f);
  SyncState s = run();
  ASSERT_EQ(s.Phase, "error");
  EXPECT_TRUE(s.Queued);
  EXPECT_EQ(s.Totals.ChunksQueued, 1);
  EXPECT_FALSE(s.Detail.empty());
  // The span has three chunks but there is one row: a chunk that has to be queued ends the run,
  // and the later ones are not even exported.
  EXPECT_EQ(rowStatuses(), std::vector<std::string>{"queued"});
  EXPECT_EQ(rows()[0].Error, s.Detail);
  EXPECT_EQ(queued(), 1);
  ASSERT_EQ(spoolFiles().size(), 1u);

  // Gone altogether: the drain stops at once and keeps the queue.
  setImportFaults({});
  ASSERT_TRUE(cloud_->setUnreachable(true));
  s = run();
  ASSERT_EQ(s.Phase, "error");
  EXPECT_TRUE(s.Queued);
  // rfind with position 0 matches only at the start of the string, so this tests a prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(s.Detail.rfind("server unreachable", 0), 0u) << s.Detail;
  // Uploading comes with no exporting before it, which shows that the drain was tried first and
  // that its failure stopped the run before any new export.
  EXPECT_EQ(phases(), (std::vector<std::string>{"uploading", "error"}));
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(spoolFiles().size(), 1u);

  // Back: the queued chunk goes first, then the run syncs the rest.
  ASSERT_TRUE(cloud_->setUnreachable(false));
  s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  auto ph = phases();
  ASSERT_GE(ph.size(), 3u);
  // The first upload takes its bytes from the spool file, so no export precedes it. The exporting
  // that follows belongs to the run's own date pass.
  EXPECT_EQ(std::vector<std::string>(ph.begin(), ph.begin() + 3),
            (std::vector<std::string>{"uploading", "importing", "exporting"}));
  EXPECT_EQ(queued(), 0);
  EXPECT_TRUE(spoolFiles().empty());
  // The key is the queued chunk's own range, the first 31 days, so a later run that exports the
  // same range can compare its bytes with this hash.
  auto hash = db_->LookupRangeUpload(orgID_, companyID_, start.iso(), start.addDays(30).iso());
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->FileHash.size(), 64u) << "the drained upload's hash is kept";
  EXPECT_EQ(cloudVouchers(start, today_), wantVouchers(start, today_));
}

TEST_F(EngineTest, TooLargeRangesAreHalvedDownToADayThenGivenUp) {
  // One day back gives a span of two days, yesterday and today, the smallest that can still be
  // halved.
  startCloud({}, 1);
  httplib::Client admin(cloud_->url());
  auto limited = admin.Post("/__admin/upload-limit", R"({"bytes": 2000})", "application/json");
  ASSERT_TRUE(limited && limited->status == 200);  // below any day's export
  SyncState s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  // This counts ranges given up, not attempts: three split rows below but only two days lost.
  // Losing them does not fail the run, which still ends as done.
  EXPECT_EQ(s.Totals.ChunksTooLarge, 2);
  EXPECT_EQ(s.TooLarge, (std::vector<std::string>{today_.addDays(-1).iso(), today_.iso()}));
  EXPECT_EQ(rowStatuses(), (std::vector<std::string>{"split", "split", "error", "split", "error"}));
  EXPECT_EQ(rows()[2].Error, kTooLargeMessage);
  // The log names a single day by one date; a longer range is labelled with both of its ends.
  EXPECT_NE(logs_.find("sync: range " + today_.iso() + " is too large to upload even undivided"),
            std::string::npos);
  EXPECT_TRUE(spoolFiles().empty());
  EXPECT_EQ(queued(), 0);
}

// Here the upload is accepted and the import job fails afterwards. Unlike an unavailable server
// this is not a reason to queue: the spool file is removed and the range is left with an error
// row.
TEST_F(EngineTest, FailedImportEndsTheRunAndKeepsNothing) {
  cloudsim::ImportFaults f;
  f.failJobs = true;
  setImportFaults(f);
  SyncState s = run();
  ASSERT_EQ(s.Phase, "error");
  EXPECT_EQ(s.Detail, "simulated import failure");
  EXPECT_FALSE(s.Queued);
  EXPECT_EQ(rowStatuses(), std::vector<std::string>{"error"});
  EXPECT_TRUE(spoolFiles().empty());
  EXPECT_EQ(queued(), 0);
}

// Each case holds one step open long enough to be cancelled in the middle: a slow export, a
// delayed upload, and a job that waits because the import worker is off. The outcome has to be the
// same for all three.
TEST_F(EngineTest, CancellingEndsTheRunWhereverItIs) {
  struct Case {
    const char* name;
    std::string phase;  // cancel once this state is out
    std::function<void()> arrange, restore;
  } cases[] = {
      {"export", "exporting", [&] { setTallyFaults({.modes = {"slow"}, .delayMs = 30000}); },
       [&] { setTallyFaults({}); }},
      {"upload", "uploading", [&] { setImportFaults({.uploadDelayMs = 30000}); },
       [&] { setImportFaults({}); }},
      {"job", "importing", [&] { cloud_->imports().setWorker(false, 0); },
       [&] { cloud_->imports().setWorker(true, 0); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // Events of the case before would otherwise satisfy awaitPhase at once, and the cancel would
    // come before the step it is meant for.
    clearEvents();
    ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
    awaitPhase(c.phase);
    engine_->CancelSync();
    SyncState s = awaitEnd();
    // The stall is lifted only after the run has ended, so the step cannot finish normally and
    // hide a cancel that did nothing.
    c.restore();
    EXPECT_EQ(s.Phase, "error");
    EXPECT_EQ(s.Detail, "Sync cancelled");
    // A cancelled upload is not treated as an offline one: nothing is put aside for the next run
    // to send.
    EXPECT_FALSE(s.Queued);
    EXPECT_EQ(rows().back().Status, "error");
    EXPECT_TRUE(spoolFiles().empty());
    EXPECT_EQ(queued(), 0);
  }
}

TEST_F(EngineTest, RunSlotAndStartChecks) {
  // Phase::none has an empty name, which is what the status shows before the first run.
  EXPECT_EQ(engine_->GetSyncStatus().Phase, "");
  // The text has the right form but names no day of the calendar. It is refused by the start call
  // itself, and plan() depends on that, as it reads the given dates without checking them again.
  auto bad = engine_->StartDayBookSync(companyID_, "2025-02-30", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid date \"2025-02-30\"");

  // The slow export keeps the run slot taken while the checks below are made.
  setTallyFaults({.modes = {"slow"}, .delayMs = 30000});
  ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
  // No wait is needed here: the status already says exporting when the start call returns.
  SyncState first = engine_->GetSyncStatus();
  EXPECT_EQ(first.Phase, "exporting");
  EXPECT_EQ(first.Pass, "date");
  auto again = engine_->StartDayBookSync(companyID_, "", "");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "a sync is already running");
  engine_->CancelSync();
  // The cancelled run winds down on its own thread, so this call may find the slot still taken or
  // already free. Both are accepted, but a refusal has to give the usual reason.
  auto winding = engine_->StartDayBookSync(companyID_, "", "");
  if (!winding) {
    EXPECT_EQ(winding.error().text(), "a sync is already running");
  }
  awaitEnd();
  setTallyFaults({});

  // An empty token stands for being signed out, and the start is refused before any run begins.
  client_->SetToken("");
  auto out = engine_->StartDayBookSync(companyID_, "", "");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "sign in before syncing");
}

TEST_F(EngineTest, TallyDownEndsTheRunBeforeTheQueue) {
  std::string path = spool_->pathFor(companyID_, "2024-04-01", "2024-04-30");
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before it is queued.
  std::ofstream(path) << "<ENVELOPE/>";
  ASSERT_TRUE(store::enqueueSpooled(*db_, *spool_, orgID_, companyID_, "2024-04-01", "2024-04-30",
                                    "date", path));
  setTallyFaults({.modes = {"not_tally"}});
  SyncState s = run();
  EXPECT_EQ(s.Phase, "error");
  EXPECT_FALSE(s.Detail.empty());
  // Uploading is missing from the phases, so the queue was not touched, although the cloud could
  // have taken its one entry.
  EXPECT_EQ(phases(), std::vector<std::string>{"error"});
  EXPECT_EQ(queued(), 1);
}

TEST_F(EngineTest, DrainDropsWhatCannotGoAndKeepsTheRest) {
  // Writes a spool file for the range and queues it. An ASSERT inside a lambda leaves only the
  // lambda, so a failure here is recorded but does not stop the test.
  auto queue = [&](const std::string& from, const std::string& to, bool withFile) {
    std::string path = spool_->pathFor(companyID_, from, to);
    std::ofstream(path)
        << "<ENVELOPE><BODY><DATA><COLLECTION></COLLECTION></DATA></BODY></ENVELOPE>";
    ASSERT_TRUE(store::enqueueSpooled(*db_, *spool_, orgID_, companyID_, from, to, "date", path));
    // The file goes only after it was queued, which leaves a pending entry that points at nothing.
    if (!withFile) fs::remove(path);
  };
  auto day = [&](int ago) { return today_.addDays(-ago).iso(); };
  queue(day(9), day(7), false);  // deleted by hand: dropped quietly
  queue(day(6), day(5), true);   // refused as too large: dropped and reported
  queue(day(4), day(3), true);   // goes through; the server now holds up to day(3)
  // The refusal is good for one upload. The entry without a file sends nothing, so the second
  // entry meets the 413 and the third goes through.
  setImportFaults({.upload = "413", .uploadCount = 1});
  SyncState s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  // The label is the whole queued range: the drain gives up a refused entry as it is and does not
  // halve it.
  EXPECT_EQ(s.TooLarge, std::vector<std::string>{day(6) + " \u2192 " + day(5)});
  EXPECT_EQ(s.Totals.ChunksTooLarge, 1);
  EXPECT_EQ(s.Totals.ChunksUploaded, 3)
      << "the queued upload, the one chunk from day(3), the sweep";
  EXPECT_EQ(queued(), 0);
  EXPECT_TRUE(spoolFiles().empty());

  // A server error drops that entry and ends the run; later ones stay.
  queue("2024-07-01", "2024-07-31", true);
  queue("2024-08-01", "2024-08-31", true);
  // One fault only, so the July entry takes it. August would have gone through if the drain had
  // carried on.
  cloud_->setFault({.mode = "500", .pathPrefix = "/api/org/tally/day-book/import", .count = 1});
  s = run();
  EXPECT_EQ(s.Phase, "error");
  EXPECT_FALSE(s.Detail.empty());
  // Queued stays false because the failed entry was dropped, although another one is still
  // pending.
  EXPECT_FALSE(s.Queued);
  auto left = db_->ListPending(orgID_, companyID_);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].FromDate, "2024-08-01");
  // The folder holds exactly the file of the entry that is left, so the dropped entry took its
  // file with it.
  EXPECT_EQ(spoolFiles(), std::set<std::string>{(*left)[0].SpoolPath});
}

TEST_F(EngineTest, BadTallyAnswersAndBrokenSpoolsEndTheRunCleanly) {
  // An upload queued for another company must come through every failure.
  std::string other = spool_->pathFor("other", "2024-04-01", "2024-04-30");
  std::ofstream(other) << "<ENVELOPE/>";
  ASSERT_TRUE(store::enqueueSpooled(*db_, *spool_, orgID_, "other", "2024-04-01", "2024-04-30",
                                    "date", other));
  startTally(40);  // exports long enough to break off in the middle

  // The cases run in order on one fixture and build on each other: the third clears the Tally
  // faults, and the fourth relies on that. Moving one means giving it its own setup.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string detailPrefix;
  } cases[] = {
      {"export breaks off", [&] { setTallyFaults({.modes = {"drop"}, .dropAfter = 200000}); },
       "export from Tally failed: "},
      {"Tally refuses", [&] { setTallyFaults({.modes = {"lineerror"}}); },
       "Tally rejected the export: "},
      {"full disk",
       [&] {
         setTallyFaults({});
         // The disk fills at 100,000 bytes, below the 200,000 at which the first case breaks the
         // export off, so the export is sure to reach it.
         spool_ =
             std::make_shared<store::Spool>(db_->SpoolDir(), store::FillingDisk::factory(100'000));
         // The engine is built again so that it works with the new spool.
         makeEngine();
       },
       "export from Tally failed: write spool: no space left on device"},
      // A folder that is gone is made again; one that cannot be is not.
      {"spool folder cannot be made",
       [&] {
         // A plain file stands where a parent folder is needed, so creating the folder below it
         // has to fail.
         std::ofstream(dir_ / "blocked") << "a file where the folder should be";
         spool_ = std::make_shared<store::Spool>((dir_ / "blocked" / "spool").string());
         makeEngine();
       },
       "create spool dir: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    SyncState s = run();
    EXPECT_EQ(s.Phase, "error");
    EXPECT_EQ(s.Detail.rfind(c.detailPrefix, 0), 0u) << s.Detail;
    EXPECT_EQ(rows().back().Status, "error");
    // Only the other company's file may remain. A half-written export left behind would show up
    // here as a second path.
    EXPECT_EQ(spoolFiles(), std::set<std::string>{other});
    EXPECT_EQ(queued(), 1);
  }
}

// A 503 would queue the chunk if there were a database. Without one there is nowhere to remember
// it, so the run reports an error, Queued stays false and the export file is removed.
TEST_F(EngineTest, WithoutADatabaseNothingIsQueuedOrRecorded) {
  withDB_ = false;
  spool_ = std::make_shared<store::Spool>((dir_ / "tmp").string());
  fs::create_directories(dir_ / "tmp");
  makeEngine();
  setImportFaults({.upload = "503"});
  SyncState s = run();
  EXPECT_EQ(s.Phase, "error");
  EXPECT_FALSE(s.Queued);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  EXPECT_TRUE(rows().empty());
}

// The sweep finds vouchers by their alter ID, not by a changed range: edits far behind the last
// synced day reach the cloud although the date pass looks at today alone.
TEST_F(EngineTest, SweepSendsOnlyWhatWasEditedBeforeTheLastSyncedDay) {
  Date created = today_.addDays(-74);
  settle();
  sim::Company& company = tally_->company();
  // Edits away from today, so the date pass finds its one day unchanged.
  std::set<size_t> edited;
  for (size_t i :
       company.edit({.count = 6, .from = created.sysDays(), .to = today_.addDays(-10).sysDays()})) {
    edited.insert(i);
  }
  Date movedTo = created.addDays(2);
  std::set<size_t> moved;
  // These vouchers are also given an earlier date. The sweep has to find them under the new date,
  // and the cloud has to move them rather than keep a copy on the old day.
  for (size_t i : company.edit({.count = 2,
                  .from = today_.addDays(-9).sysDays(),
                  .to = today_.addDays(-5).sysDays(),
                  .backdateTo = movedTo.sysDays()})) {
    moved.insert(i);
  }
  // Counts each voucher once: one in both sets is left to the second loop. Vouchers that the
  // import does not take are not counted at all.
  int64_t want = 0;
  for (size_t i : edited) want += imported(company.vouchers()[i]) && !moved.contains(i);
  for (size_t i : moved) want += imported(company.vouchers()[i]);

  SyncState s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Pass, "sweep");
  EXPECT_FALSE(s.SweepSkip);
  EXPECT_EQ(s.Totals.ChunksSkipped, 1) << "the date pass's day";
  EXPECT_EQ(s.Totals.ChunksUploaded, 1);
  EXPECT_EQ(s.Totals.Created, 0);
  EXPECT_EQ(s.Totals.Updated, want) << "only the edited vouchers were sent";
  store::SyncRun sweep = rows().back();
  EXPECT_EQ(sweep.Pass, "sweep");
  // Sweep rows carry no from date; only the end of the window, the last synced day, is recorded.
  EXPECT_EQ(sweep.FromDate, "");
  EXPECT_EQ(sweep.ToDate, today_.iso());
  EXPECT_EQ(sweep.Status, "done");
  EXPECT_EQ(sweep.Updated, want);
  for (size_t i : edited) {
    const sim::Voucher& v = company.vouchers()[i];
    if (imported(v)) {
      // The first of the pair is the alter ID the cloud holds and the second is the voucher's
      // date, so this shows that the edited version arrived.
      EXPECT_EQ(cloudVoucher(company.guid(v.masterId)).first, company.alterId(i));
    }
  }
  for (size_t i : moved) {
    const sim::Voucher& v = company.vouchers()[i];
    if (imported(v)) {
      EXPECT_EQ(cloudVoucher(company.guid(v.masterId)).second, movedTo.iso());
    }
  }
  EXPECT_EQ(cloudVouchers(created, today_), wantVouchers(created, today_));
  // The word sweep takes the place of the from date in the key, so the hash cannot be confused
  // with that of a date range ending on the same day.
  ASSERT_TRUE(db_->LookupRangeUpload(orgID_, companyID_, "sweep", today_.iso()));

  // Nothing edited since: once the server has seen the last sweep, the
  // same window exports the same bytes and is skipped under its keys.
  ASSERT_EQ(run().Phase, "done");
  s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  // One skip for today's date chunk and one for the sweep.
  EXPECT_EQ(s.Totals.ChunksSkipped, 2);
  EXPECT_EQ(s.Totals.ChunksUploaded, 0);
  EXPECT_EQ(rows().back().Status, "skipped");
  EXPECT_EQ(phases().back(), "done");
  EXPECT_TRUE(spoolFiles().empty());
}

// The two modes are two ways for Tally to show that it lacks the filter. Neither fails the run:
// the sweep gets a skipped row with the reason, and SweepSkip tells the watcher.
TEST_F(EngineTest, BuildsWithoutTheAlterIdFilterSkipTheSweep) {
  settle();
  for (const char* mode : {"no_sweep", "no_sweep_lineerror"}) {
    SCOPED_TRACE(mode);
    setTallyFaults({.modes = {mode}});
    SyncState s = run();
    ASSERT_EQ(s.Phase, "done") << s.Detail;
    EXPECT_TRUE(s.SweepSkip);
    store::SyncRun sweep = rows().back();
    EXPECT_EQ(sweep.Pass, "sweep");
    EXPECT_EQ(sweep.Status, "skipped");
    EXPECT_EQ(sweep.Error, "this Tally build doesn't support the alterId sweep");
  }
}

TEST_F(EngineTest, OversizedSweepIsHalvedDownToDepthSixThenGivenUp) {
  Date created = today_.addDays(-200);
  startCloud({}, 200);
  settle();
  // A single edit means that just one half is too large at each level, so the splits form one path
  // down and the row counts can be exact.
  auto edited = tally_->company().edit(
      {.count = 1, .from = created.sysDays(), .to = today_.addDays(-10).sysDays()});
  ASSERT_EQ(edited.size(), 1u);
  Date editedOn{tally_->company().vouchers()[edited[0]].date};
  httplib::Client admin(cloud_->url());
  auto limited = admin.Post("/__admin/upload-limit", R"({"bytes": 2000})", "application/json");
  ASSERT_TRUE(limited && limited->status == 200);  // below any voucher, above an empty export
  // Remembered so that the rows written while settling can be cut off below.
  size_t before = rows().size();

  SyncState s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  ASSERT_EQ(s.TooLarge.size(), 1u);
  EXPECT_EQ(s.Totals.ChunksTooLarge, 1);
  const std::string& label = s.TooLarge[0];
  ASSERT_EQ(label.rfind("sweep ", 0), 0u) << label;
  // The label starts with "sweep ", six characters, then the ten characters of the from date, and
  // it ends with the ten of the to date.
  Date from = *Date::parseISO(label.substr(6, 10));
  Date to = *Date::parseISO(label.substr(label.size() - 10));
  EXPECT_LE(from, editedOn);
  EXPECT_GE(to, editedOn);
  EXPECT_LT(from, to) << "a window of 201 days is given up in pieces of three days or so";
  EXPECT_NE(logs().find("sync: " + label + " is too large to upload even undivided"),
            std::string::npos);

  // One row a node: the path to the edit split at each of depths 0 to 6,
  // and each half beside it (no edits, so small) went through.
  auto rs = rows();
  // The one extra row passed over is the date pass's, written before the sweep begins.
  std::vector<store::SyncRun> sweeps(rs.begin() + static_cast<std::ptrdiff_t>(before) + 1,
                                     rs.end());
  // Seven nodes on the path, depths 0 to 6, and six siblings, as the root has none: 7 + 6 = 13.
  // Six halvings bring 201 days down to about 201 / 64, a little over three.
  ASSERT_EQ(sweeps.size(), 13u);
  EXPECT_EQ(std::count_if(sweeps.begin(), sweeps.end(),
                          [](const auto& r) { return r.Status == "split"; }),
            7);
  EXPECT_EQ(
      std::count_if(sweeps.begin(), sweeps.end(), [](const auto& r) { return r.Status == "done"; }),
      6);
  for (const auto& r : sweeps) {
    EXPECT_EQ(r.Pass, "sweep");
    EXPECT_EQ(r.FromDate, "");
  }
  EXPECT_EQ(sweeps[0].ToDate, today_.iso());
  EXPECT_EQ(s.Totals.ChunksUploaded, 6);
  EXPECT_TRUE(spoolFiles().empty());
  EXPECT_EQ(queued(), 0);
}

// Only date chunks wait in the queue. A sweep that meets the same 503 ends the run with an error
// and leaves neither a pending entry nor a file.
TEST_F(EngineTest, SweepUploadWithTheServerAwayFailsTheRunAndQueuesNothing) {
  settle();
  tally_->company().edit(
      {.count = 3, .from = today_.addDays(-60).sysDays(), .to = today_.addDays(-10).sysDays()});
  // The date pass finds its day unchanged and uploads nothing, so the sweep is the first to meet
  // this fault.
  setImportFaults({.upload = "503"});
  SyncState s = run();
  EXPECT_EQ(s.Phase, "error");
  EXPECT_FALSE(s.Detail.empty());
  EXPECT_FALSE(s.Queued);
  EXPECT_EQ(s.Totals.ChunksQueued, 0);
  EXPECT_EQ(rows().back().Pass, "sweep");
  EXPECT_EQ(rows().back().Status, "error");
  EXPECT_EQ(rows().back().Error, s.Detail);
  EXPECT_EQ(queued(), 0);
  EXPECT_TRUE(spoolFiles().empty());
}

// Refetch ranges are sent even when their bytes are known, and a range is acknowledged to the
// server only when all of it went through. Ranges that cannot be read are logged and stay
// unacknowledged.
TEST_F(EngineTest, RefetchRangesAreSentAgainAndAcknowledgedWhenWhole) {
  settle();
  addRefetch(today_.addDays(-40).iso(), today_.addDays(-1).iso());  // a month and more
  addRefetch(today_.addDays(-3).iso(), today_.addDays(-3).iso());   // one day
  std::string badFrom = addRefetch("2024-02-30", "2024-03-05");
  std::string badTo = addRefetch("2024-03-01", "soon");
  std::string inverted = addRefetch("2024-03-09", "2024-03-01");

  size_t before = rows().size();
  SyncState s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  // The refetch pass comes last, so the final state carries its name and the dates of the last
  // range sent.
  EXPECT_EQ(s.Pass, "refetch");
  EXPECT_EQ(s.FromDate, today_.addDays(-3).iso());
  EXPECT_EQ(s.Totals.ChunksUploaded, 3) << "31 + 9 days and one day, though their bytes are known";
  auto rs = rows();
  std::vector<std::pair<std::string, std::string>> refetched;
  // Starting at the old count leaves out the rows written by settle().
  for (size_t i = before; i < rs.size(); ++i) {
    if (rs[i].Pass == "refetch") refetched.emplace_back(rs[i].FromDate, rs[i].ToDate);
  }
  EXPECT_EQ(refetched, (std::vector<std::pair<std::string, std::string>>{
                           {today_.addDays(-40).iso(), today_.addDays(-10).iso()},
                           {today_.addDays(-9).iso(), today_.addDays(-1).iso()},
                           {today_.addDays(-3).iso(), today_.addDays(-3).iso()}}));
  EXPECT_EQ(refetchesLeft(), (std::vector<std::string>{badFrom, badTo, inverted}));
  std::string log = logs();
  for (const std::string& line : {
           "sync: refetch " + badFrom + ": bad from date \"2024-02-30\": ",
           "sync: refetch " + badTo + ": bad to date \"soon\": ",
           "sync: refetch " + inverted + ": from 2024-03-09 after to 2024-03-01 \u2014 ignoring",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST_F(EngineTest, RefetchRangeWithAFailingChunkIsNotAcknowledged) {
  // Before tally-sim's span exports are empty; within it they are long
  // enough to break off.
  startTally(40);
  // 51 days, cut into 31 and 20: the first chunk ends 130 days ago and the second 110 days ago.
  std::string broken = addRefetch(today_.addDays(-160).iso(), today_.addDays(-110).iso());
  addRefetch(today_.addDays(-200).iso(), today_.addDays(-195).iso());  // an empty export
  setTallyFaults({.modes = {"drop"}, .dropAfter = 200000});
  // Both dates lie before tally-sim's data, so the run's own pass exports next to nothing and
  // stays below the point where exports break off.
  SyncState s = run(today_.addDays(-200).iso(), today_.addDays(-190).iso());
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  // One of the two chunks was imported, yet the whole range stays with the server, as it is
  // acknowledged as a unit.
  EXPECT_EQ(refetchesLeft(), std::vector<std::string>{broken});
  EXPECT_NE(logs().find("sync: refetch " + broken + ": export from Tally failed"),
            std::string::npos);
  std::vector<std::pair<std::string, std::string>> refetched;
  for (const auto& r : rows()) {
    if (r.Pass == "refetch") refetched.emplace_back(r.ToDate, r.Status);
  }
  // The third row belongs to the other range: a failed chunk ends its own range but not the pass.
  EXPECT_EQ(refetched, (std::vector<std::pair<std::string, std::string>>{
                           {today_.addDays(-130).iso(), "done"},
                           {today_.addDays(-110).iso(), "error"},
                           {today_.addDays(-195).iso(), "done"}}));
  EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(EngineTest, CancellingDuringRefetchStopsThePassNotTheRun) {
  settle();  // so nothing uploads before the pass
  std::string first = addRefetch(today_.addDays(-20).iso(), today_.addDays(-15).iso());
  std::string second = addRefetch(today_.addDays(-10).iso(), today_.addDays(-5).iso());
  setImportFaults({.uploadDelayMs = 30000});
  // settle() has made runs of its own, and the wait below must not look at their events.
  clearEvents();
  ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
  // The pass is checked as well as the phase, so the cancel is sure to land inside the refetch.
  awaitState([](const json& st) { return st["pass"] == "refetch" && st["phase"] == "uploading"; });
  engine_->CancelSync();
  SyncState s = awaitEnd();
  setImportFaults({});
  // A cancel in the date pass ends in error; here the run's own work is already finished, so it
  // still ends as done.
  EXPECT_EQ(s.Phase, "done");
  EXPECT_EQ(refetchesLeft(), (std::vector<std::string>{first, second}));
  EXPECT_NE(logs().find("sync: refetch " + first + ": "), std::string::npos);
  EXPECT_EQ(logs().find("sync: refetch " + second), std::string::npos)
      << "no further range started";
  // The interrupted chunk of the first range is the last row, so the second range never got one.
  EXPECT_EQ(rows().back().Status, "error");
  EXPECT_EQ(rows().back().FromDate, today_.addDays(-20).iso());
  EXPECT_EQ(queued(), 0);
  EXPECT_TRUE(spoolFiles().empty());
}

}  // namespace
}  // namespace tavrix::sync
