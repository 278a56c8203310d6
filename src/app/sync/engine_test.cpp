// The engine end to end against tally-sim and cloud-sim in-process, with a
// real sync database and spool folder.
#include "app/sync/engine.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>

#include "applog/log.h"
#include "sim/cloud/accounts.h"
#include "sim/cloud/cloud_sim.h"
#include "sim/cloud/companies.h"
#include "sim/tally/server.h"
#include "store/db/queue.h"
#include "store/db/test_support.h"

namespace tavrix::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSpanDays = 120;  // tally-sim's Day Book ends today

struct Event {
  std::string name;
  json payload;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("engine-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    applog::setOutput([this](std::span<const char> p) {
      std::lock_guard lock(mu_);
      logs_.append(p.begin(), p.end());
      return true;
    });
    today_ = Date::today();
    startTally();
    startCloud({});
    auto db = store::OpenSyncDB((dir_ / "cfg").string());
    ASSERT_TRUE(db) << db.error().text();
    db_ = std::move(*db);
    spool_ = std::make_shared<store::Spool>(db_->SpoolDir());
    makeEngine();
  }
  void TearDown() override {
    engine_.reset();
    tally_.reset();
    cloud_.reset();
    applog::setOutput(applog::stderrSink());
    fs::remove_all(dir_);
  }

  void startTally(int perDay = 2) {
    tally_.reset();
    tally_ = std::make_unique<sim::TallySim>(sim::CompanyOptions{
        .seed = 7, .from = today_.addDays(-kSpanDays).sysDays(), .to = today_.sysDays(), .perDay = perDay});
    ASSERT_FALSE(tally_->start().empty());
  }
  // A fresh service with one organisation created `createdDaysAgo` days
  // ago, its user signed in and the Tally company linked.
  void startCloud(cloudsim::Options opts, int createdDaysAgo = 74) {
    engine_.reset();
    cloud_.reset();
    auto c = cloudsim::CloudSim::create(std::move(opts));
    ASSERT_TRUE(c) << c.error().text();
    cloud_ = std::move(*c);
    auto url = cloud_->start();
    ASSERT_TRUE(url);
    auto org = cloudsim::putOrg(cloud_->store(), {"", "Test Org", today_.addDays(-createdDaysAgo).iso()});
    ASSERT_TRUE(org);
    orgID_ = org->id;
    ASSERT_TRUE(cloudsim::putUser(cloud_->store(), "u@example.com", "pw", "U", "owner", org->id));
    auto company = cloudsim::createCompany(cloud_->store(), org->id, tally_->company().name());
    ASSERT_TRUE(company);
    companyID_ = company->id;
    ASSERT_TRUE(cloudsim::setReceivables(cloud_->store(), companyID_, false));
    client_ = std::make_shared<cloudapi::Client>(*url);
    ASSERT_TRUE(client_->SignIn("u@example.com", "pw"));
    if (db_) makeEngine();
  }
  void makeEngine() {
    engine_.reset();
    Deps d{
        .checkTally = [this] { return tally::New("127.0.0.1", tally_->port()).Handshake(Context::background()); },
        .tallyAddress = [this] { return std::pair<std::string, int>{"127.0.0.1", tally_->port()}; },
        .cloud = [this]() -> Result<std::shared_ptr<cloudapi::Client>> { return client_; },
        .orgID = [this] { return orgID_; },
        .db = db_,
        .spool = spool_,
        .emit =
            [this](const std::string& name, const json& payload) {
              std::lock_guard lock(mu_);
              events_.push_back({name, payload});
              cv_.notify_all();
            },
        .tallyMu = &tallyMu_,
    };
    if (!withDB_) d.db = nullptr;
    engine_ = std::make_unique<Engine>(std::move(d));
  }

  // Starts a run and waits for its end (bounded, so a hang fails the test).
  SyncState run(const std::string& from = "", const std::string& to = "") {
    clearEvents();
    auto st = engine_->StartDayBookSync(companyID_, from, to);
    EXPECT_TRUE(st) << (st ? "" : st.error().text());
    return awaitEnd();
  }
  SyncState awaitEnd() {
    for (auto until = Clock::now() + 120s; engine_->running();) {
      if (Clock::now() > until) {
        ADD_FAILURE() << "run did not end";
        engine_->CancelSync();
      }
      std::this_thread::sleep_for(10ms);
    }
    return engine_->GetSyncStatus();
  }
  // Waits until a "sync:state" of this phase has been emitted.
  void awaitPhase(const std::string& phase) {
    std::unique_lock lock(mu_);
    bool seen = cv_.wait_for(lock, 60s, [&] {
      for (const auto& e : events_)
        if (e.name == "sync:state" && e.payload["phase"] == phase) return true;
      return false;
    });
    ASSERT_TRUE(seen) << "no state " << phase;
  }
  void clearEvents() {
    std::lock_guard lock(mu_);
    events_.clear();
  }
  std::vector<std::string> phases() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.name == "sync:state") out.push_back(e.payload["phase"]);
    return out;
  }
  int eventCount(const std::string& name) {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; }));
  }

  std::vector<store::SyncRun> rows() {
    auto r = db_->ListRuns(orgID_, companyID_, 1000);
    EXPECT_TRUE(r);
    std::vector<store::SyncRun> out(r->rbegin(), r->rend());  // oldest first
    return out;
  }
  std::vector<std::string> rowStatuses() {
    std::vector<std::string> out;
    for (const auto& r : rows()) out.push_back(r.Status);
    return out;
  }
  std::set<std::string> spoolFiles() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(db_->SpoolDir())) out.insert(e.path().string());
    return out;
  }
  int64_t queued() { return *db_->CountPending(orgID_); }

  // The vouchers the service imports from tally-sim over [from, to], and
  // what it holds; a voucher stored twice would show as a count above.
  int64_t wantVouchers(Date from, Date to) {
    int64_t n = 0;
    for (const auto& v : tally_->company().vouchers()) {
      if (v.date < from.sysDays() || v.date > to.sysDays()) continue;
      if (v.type == sim::VoucherType::Journal || v.type == sim::VoucherType::Contra) continue;
      ++n;
    }
    return n;
  }
  int64_t cloudVouchers(Date from, Date to) {
    auto n = cloud_->store().with([&](SQLite::Database& db) {
      SQLite::Statement q(db, "SELECT COUNT(*), COUNT(DISTINCT guid) FROM vouchers WHERE company_id = ? AND date >= ? AND date <= ?");
      q.bind(1, companyID_);
      q.bind(2, from.iso());
      q.bind(3, to.iso());
      q.executeStep();
      EXPECT_EQ(q.getColumn(0).getInt64(), q.getColumn(1).getInt64());
      return q.getColumn(0).getInt64();
    });
    EXPECT_TRUE(n);
    return *n;
  }
  void setLastSync(Date d) {
    ASSERT_TRUE(cloudsim::setSyncState(cloud_->store(), companyID_, cloudsim::SyncStateRow{d.iso(), 0, "", ""}));
  }
  void setImportFaults(cloudsim::ImportFaults f) { cloud_->imports().setFaults(std::move(f)); }
  void setTallyFaults(sim::Faults f) { tally_->setFaults(std::move(f)); }

  fs::path dir_;
  Date today_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string logs_;            // guarded by mu_
  std::vector<Event> events_;   // guarded by mu_
  std::unique_ptr<sim::TallySim> tally_;
  std::unique_ptr<cloudsim::CloudSim> cloud_;
  std::shared_ptr<cloudapi::Client> client_;
  std::string orgID_, companyID_;
  std::shared_ptr<store::SyncDB> db_;
  std::shared_ptr<store::Spool> spool_;
  std::mutex tallyMu_;
  bool withDB_ = true;
  std::unique_ptr<Engine> engine_;
};

TEST_F(EngineTest, FirstRunUploadsEveryChunkAndAnUnchangedRerunSkipsThem) {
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
  EXPECT_EQ(phases(), (std::vector<std::string>{"exporting", "uploading", "importing", "exporting", "uploading",
                                                "importing", "exporting", "uploading", "importing", "done"}));
  EXPECT_GT(eventCount("sync:job-progress"), 0);
  auto rs = rows();
  ASSERT_EQ(rs.size(), 3u);
  std::vector<std::pair<std::string, std::string>> spans;
  for (const auto& r : rs) {
    EXPECT_EQ(r.Status, "done");
    EXPECT_FALSE(r.JobID.empty());
    spans.emplace_back(r.FromDate, r.ToDate);
  }
  EXPECT_EQ(spans, (std::vector<std::pair<std::string, std::string>>{
                       {start.iso(), start.addDays(30).iso()},
                       {start.addDays(31).iso(), start.addDays(61).iso()},
                       {start.addDays(62).iso(), today_.iso()}}));
  EXPECT_TRUE(spoolFiles().empty());

  // The server now says it holds everything up to the span's start again:
  // the same ranges export the same bytes and are skipped one by one.
  setLastSync(start);
  s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Totals.ChunksSkipped, 3);
  EXPECT_EQ(s.Totals.ChunksUploaded, 0);
  EXPECT_EQ(phases(), (std::vector<std::string>{"exporting", "skipped-unchanged", "exporting", "skipped-unchanged",
                                                "exporting", "skipped-unchanged", "done"}));
  EXPECT_EQ(rows().back().Status, "skipped");
  EXPECT_TRUE(spoolFiles().empty());

  // An incremental run starts at the server's last synced day.
  setLastSync(today_);
  s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.FromDate, today_.iso());
  EXPECT_EQ(s.ToDate, today_.iso());
  EXPECT_EQ(cloudVouchers(start, today_), wantVouchers(start, today_));
}

TEST_F(EngineTest, UnknownPartiesMakeTheSameBytesGoAgainWithForce) {
  startCloud({}, 10);
  Date start = today_.addDays(-10);
  ASSERT_TRUE(cloud_->imports().setParties(companyID_, {"nobody known"}, true));
  SyncState s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  ASSERT_GT(s.Totals.SkippedNoParty, 0);

  ASSERT_TRUE(cloud_->imports().setParties(companyID_, {}, false));
  setLastSync(start);
  s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Totals.ChunksSkipped, 0);
  EXPECT_EQ(s.Totals.ChunksUploaded, 1);
  EXPECT_GT(s.Totals.Created, 0) << "the forced upload imported the vouchers skipped before";
  EXPECT_EQ(cloudVouchers(start, today_), wantVouchers(start, today_));
}

TEST_F(EngineTest, FullAndGapRunsForceTheirRanges) {
  SyncState s = run(today_.addDays(-40).iso());
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Pass, "full");
  EXPECT_EQ(s.Totals.ChunksUploaded, 2);

  // A future end is clamped to today; from after to gives one chunk on the end.
  s = run(today_.addDays(-20).iso(), today_.addDays(-25).iso());
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Pass, "gap");
  EXPECT_EQ(s.FromDate, today_.addDays(-25).iso());
  EXPECT_EQ(s.ToDate, today_.addDays(-25).iso());
  EXPECT_EQ(s.Totals.ChunksUploaded, 1) << "forced: not skipped though the bytes are known";

  s = run("", today_.addDays(5).iso());
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Pass, "gap");
  EXPECT_EQ(s.ToDate, today_.iso());
  for (const auto& r : rows()) EXPECT_LE(r.ToDate, today_.iso());
  EXPECT_EQ(cloudVouchers(today_.addDays(-40), today_), wantVouchers(today_.addDays(-40), today_));
}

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
  EXPECT_EQ(s.Detail.rfind("server unreachable", 0), 0u) << s.Detail;
  EXPECT_EQ(phases(), (std::vector<std::string>{"uploading", "error"}));
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(spoolFiles().size(), 1u);

  // Back: the queued chunk goes first, then the run syncs the rest.
  ASSERT_TRUE(cloud_->setUnreachable(false));
  s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  auto ph = phases();
  ASSERT_GE(ph.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(ph.begin(), ph.begin() + 3), (std::vector<std::string>{"uploading", "importing", "exporting"}));
  EXPECT_EQ(queued(), 0);
  EXPECT_TRUE(spoolFiles().empty());
  auto hash = db_->LookupRangeUpload(orgID_, companyID_, start.iso(), start.addDays(30).iso());
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->FileHash.size(), 64u) << "the drained upload's hash is kept";
  EXPECT_EQ(cloudVouchers(start, today_), wantVouchers(start, today_));
}

TEST_F(EngineTest, TooLargeRangesAreHalvedDownToADayThenGivenUp) {
  startCloud({}, 1);
  httplib::Client admin(cloud_->url());
  auto limited = admin.Post("/__admin/upload-limit", R"({"bytes": 2000})", "application/json");
  ASSERT_TRUE(limited && limited->status == 200);  // below any day's export
  SyncState s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.Totals.ChunksTooLarge, 2);
  EXPECT_EQ(s.TooLarge, (std::vector<std::string>{today_.addDays(-1).iso(), today_.iso()}));
  EXPECT_EQ(rowStatuses(), (std::vector<std::string>{"split", "split", "error", "split", "error"}));
  EXPECT_EQ(rows()[2].Error, kTooLargeMessage);
  EXPECT_NE(logs_.find("sync: range " + today_.iso() + " is too large to upload even undivided"), std::string::npos);
  EXPECT_TRUE(spoolFiles().empty());
  EXPECT_EQ(queued(), 0);
}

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

TEST_F(EngineTest, CancellingEndsTheRunWhereverItIs) {
  struct Case {
    const char* name;
    std::string phase;  // cancel once this state is out
    std::function<void()> arrange, restore;
  } cases[] = {
      {"export", "exporting", [&] { setTallyFaults({.modes = {"slow"}, .delayMs = 30000}); },
       [&] { setTallyFaults({}); }},
      {"upload", "uploading", [&] { setImportFaults({.uploadDelayMs = 30000}); }, [&] { setImportFaults({}); }},
      {"job", "importing", [&] { cloud_->imports().setWorker(false, 0); },
       [&] { cloud_->imports().setWorker(true, 0); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    clearEvents();
    ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
    awaitPhase(c.phase);
    engine_->CancelSync();
    SyncState s = awaitEnd();
    c.restore();
    EXPECT_EQ(s.Phase, "error");
    EXPECT_EQ(s.Detail, "Sync cancelled");
    EXPECT_FALSE(s.Queued);
    EXPECT_EQ(rows().back().Status, "error");
    EXPECT_TRUE(spoolFiles().empty());
    EXPECT_EQ(queued(), 0);
  }
}

TEST_F(EngineTest, RunSlotAndStartChecks) {
  EXPECT_EQ(engine_->GetSyncStatus().Phase, "");
  auto bad = engine_->StartDayBookSync(companyID_, "2025-02-30", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid date \"2025-02-30\"");

  setTallyFaults({.modes = {"slow"}, .delayMs = 30000});
  ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
  SyncState first = engine_->GetSyncStatus();
  EXPECT_EQ(first.Phase, "exporting");
  EXPECT_EQ(first.Pass, "date");
  auto again = engine_->StartDayBookSync(companyID_, "", "");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "a sync is already running");
  engine_->CancelSync();
  auto winding = engine_->StartDayBookSync(companyID_, "", "");
  if (!winding) {
    EXPECT_EQ(winding.error().text(), "a sync is already running");
  }
  awaitEnd();
  setTallyFaults({});

  client_->SetToken("");
  auto out = engine_->StartDayBookSync(companyID_, "", "");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "sign in before syncing");
}

TEST_F(EngineTest, TallyDownEndsTheRunBeforeTheQueue) {
  std::string path = spool_->pathFor(companyID_, "2024-04-01", "2024-04-30");
  std::ofstream(path) << "<ENVELOPE/>";
  ASSERT_TRUE(store::enqueueSpooled(*db_, *spool_, orgID_, companyID_, "2024-04-01", "2024-04-30", "date", path));
  setTallyFaults({.modes = {"not_tally"}});
  SyncState s = run();
  EXPECT_EQ(s.Phase, "error");
  EXPECT_FALSE(s.Detail.empty());
  EXPECT_EQ(phases(), std::vector<std::string>{"error"});
  EXPECT_EQ(queued(), 1);
}

TEST_F(EngineTest, DrainDropsWhatCannotGoAndKeepsTheRest) {
  auto queue = [&](const std::string& from, const std::string& to, bool withFile) {
    std::string path = spool_->pathFor(companyID_, from, to);
    std::ofstream(path) << "<ENVELOPE><BODY><DATA><COLLECTION></COLLECTION></DATA></BODY></ENVELOPE>";
    ASSERT_TRUE(store::enqueueSpooled(*db_, *spool_, orgID_, companyID_, from, to, "date", path));
    if (!withFile) fs::remove(path);
  };
  auto day = [&](int ago) { return today_.addDays(-ago).iso(); };
  queue(day(9), day(7), false);  // deleted by hand: dropped quietly
  queue(day(6), day(5), true);   // refused as too large: dropped and reported
  queue(day(4), day(3), true);   // goes through; the server now holds up to day(3)
  setImportFaults({.upload = "413", .uploadCount = 1});
  SyncState s = run();
  ASSERT_EQ(s.Phase, "done") << s.Detail;
  EXPECT_EQ(s.TooLarge, std::vector<std::string>{day(6) + " \u2192 " + day(5)});
  EXPECT_EQ(s.Totals.ChunksTooLarge, 1);
  EXPECT_EQ(s.Totals.ChunksUploaded, 2) << "the queued upload, then the one chunk from day(3)";
  EXPECT_EQ(queued(), 0);
  EXPECT_TRUE(spoolFiles().empty());

  // A server error drops that entry and ends the run; later ones stay.
  queue("2024-07-01", "2024-07-31", true);
  queue("2024-08-01", "2024-08-31", true);
  cloud_->setFault({.mode = "500", .pathPrefix = "/api/org/tally/day-book/import", .count = 1});
  s = run();
  EXPECT_EQ(s.Phase, "error");
  EXPECT_FALSE(s.Detail.empty());
  EXPECT_FALSE(s.Queued);
  auto left = db_->ListPending(orgID_, companyID_);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].FromDate, "2024-08-01");
  EXPECT_EQ(spoolFiles(), std::set<std::string>{(*left)[0].SpoolPath});
}

TEST_F(EngineTest, BadTallyAnswersAndBrokenSpoolsEndTheRunCleanly) {
  // An upload queued for another company must come through every failure.
  std::string other = spool_->pathFor("other", "2024-04-01", "2024-04-30");
  std::ofstream(other) << "<ENVELOPE/>";
  ASSERT_TRUE(store::enqueueSpooled(*db_, *spool_, orgID_, "other", "2024-04-01", "2024-04-30", "date", other));
  startTally(40);  // exports long enough to break off in the middle

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string detailPrefix;
  } cases[] = {
      {"export breaks off", [&] { setTallyFaults({.modes = {"drop"}, .dropAfter = 200000}); }, "export from Tally failed: "},
      {"Tally refuses", [&] { setTallyFaults({.modes = {"lineerror"}}); }, "Tally rejected the export: "},
      {"full disk",
       [&] {
         setTallyFaults({});
         spool_ = std::make_shared<store::Spool>(db_->SpoolDir(), store::FillingDisk::factory(100'000));
         makeEngine();
       },
       "export from Tally failed: write spool: no space left on device"},
      {"spool folder gone",
       [&] {
         spool_ = std::make_shared<store::Spool>((dir_ / "missing").string());
         makeEngine();
       },
       "open " + (dir_ / "missing").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    SyncState s = run();
    EXPECT_EQ(s.Phase, "error");
    EXPECT_EQ(s.Detail.rfind(c.detailPrefix, 0), 0u) << s.Detail;
    EXPECT_EQ(rows().back().Status, "error");
    EXPECT_EQ(spoolFiles(), std::set<std::string>{other});
    EXPECT_EQ(queued(), 1);
  }
}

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

}  // namespace
}  // namespace tavrix::sync
