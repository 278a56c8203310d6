// The engine's test ground: tally-sim and cloud-sim in-process, a real sync
// database and spool folder, and the engine's events captured.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "app/sync/engine.h"
#include "app/sync/lifecycle_names.h"
#include "applog/test_folder.h"
#include "sim/cloud/accounts.h"
#include "sim/cloud/cloud_sim.h"
#include "sim/cloud/companies.h"
#include "sim/tally/server.h"
#include "store/db/queue.h"
#include "store/db/test_support.h"

namespace tavrix::sync {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr int kSpanDays = 120;  // tally-sim's Day Book ends today

struct Event {
  std::string name;
  json payload;
};

class EngineTest : public FolderTest {
 protected:
  // The ground SetUp builds. A derived fixture changes it before calling
  // EngineTest::SetUp.
  struct Ground {
    uint64_t seed = 7;
    int spanDays = kSpanDays;
    int perDay = 2;
    int extraDebtors = 0;
    std::string orgName = "Test Org";
    int orgAgeDays = 74;
    // Off, so a Day Book run ends after the date pass; unset is the
    // service's default.
    std::optional<bool> receivables = false;
    Options engine;
  };

  void SetUp() override {
    FolderTest::SetUp();
    today_ = Date::today();
    startTally(ground_.perDay);
    startCloud({}, ground_.orgAgeDays);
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
    db_.reset();
    FolderTest::TearDown();
  }

  void startTally(int perDay) {
    tally_.reset();
    tally_ = std::make_unique<sim::TallySim>(
        sim::CompanyOptions{.seed = ground_.seed,
                            .from = today_.addDays(-ground_.spanDays).sysDays(),
                            .to = today_.sysDays(),
                            .perDay = perDay,
                            .extraDebtors = ground_.extraDebtors});
    ASSERT_FALSE(tally_->start().empty());
    if (link_) link_->setAddress({"127.0.0.1", tally_->port()});
  }
  // A fresh service with one organisation created `createdDaysAgo` days
  // ago, its user signed in and the Tally company linked.
  void startCloud(cloudsim::Options opts, int createdDaysAgo) {
    engine_.reset();
    cloud_.reset();
    auto c = cloudsim::CloudSim::create(std::move(opts));
    ASSERT_TRUE(c) << c.error().text();
    cloud_ = std::move(*c);
    auto url = cloud_->start();
    ASSERT_TRUE(url);
    auto org = cloudsim::putOrg(cloud_->store(),
                                {"", ground_.orgName, today_.addDays(-createdDaysAgo).iso()});
    ASSERT_TRUE(org);
    orgID_ = org->id;
    ASSERT_TRUE(cloudsim::putUser(cloud_->store(), "u@example.com", "pw", "U", "owner", org->id));
    auto company = cloudsim::createCompany(cloud_->store(), org->id, tally_->company().name());
    ASSERT_TRUE(company);
    companyID_ = company->id;
    ASSERT_TRUE(cloudsim::setReceivables(cloud_->store(), companyID_, ground_.receivables));
    client_ = std::make_shared<cloudapi::Client>(*url);
    ASSERT_TRUE(client_->SignIn("u@example.com", "pw"));
    if (db_) makeEngine();
  }
  void makeEngine() { makeEngine(ground_.engine); }
  void makeEngine(Options opts) {
    engine_.reset();
    link_ = std::make_unique<TallyLink>(opts.exportTimeout);
    link_->setAddress({"127.0.0.1", tally_->port()});
    Deps d{
        .tally = *link_,
        .account = account_,
        .db = db_,
        .spool = spool_,
        .events = &recorder_,
    };
    if (!withDB_) d.db = nullptr;
    engine_ = std::make_unique<Engine>(std::move(d), opts);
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
      return std::ranges::any_of(events_, [&](const Event& e) {
        return e.name == "sync:state" && e.payload["phase"] == phase;
      });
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
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [&](const Event& e) { return e.name == name; }));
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
    // Spelled as the agent spells spool paths, "/" before the name on Windows too.
    for (const auto& e : fs::directory_iterator(db_->SpoolDir()))
      out.insert(db_->SpoolDir() + "/" + e.path().filename().string());
    return out;
  }
  int64_t queued() { return *db_->CountPending(orgID_); }

  // The vouchers the service imports from tally-sim over [from, to], and
  // what it holds; a voucher stored twice would show as a count above.
  int64_t wantVouchers(Date from, Date to) {
    int64_t n = 0;
    for (const auto& v : tally_->company().vouchers()) {
      if (v.date < from.sysDays() || v.date > to.sysDays()) continue;
      if (imported(v)) ++n;
    }
    return n;
  }
  int64_t cloudVouchers(Date from, Date to) {
    auto n = cloud_->store().with([&](SQLite::Database& db) {
      SQLite::Statement q(db,
                          "SELECT COUNT(*), COUNT(DISTINCT guid) FROM vouchers WHERE company_id = "
                          "? AND date >= ? AND date <= ?");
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
    ASSERT_TRUE(cloudsim::setSyncState(cloud_->store(), companyID_,
                                       cloudsim::SyncStateRow{d.iso(), 0, "", ""}));
  }
  // Waits until a "sync:state" matching pred has been emitted.
  void awaitState(const std::function<bool(const json&)>& pred) {
    std::unique_lock lock(mu_);
    bool seen = cv_.wait_for(lock, 60s, [&] {
      return std::ranges::any_of(
          events_, [&](const Event& e) { return e.name == "sync:state" && pred(e.payload); });
    });
    ASSERT_TRUE(seen) << "no such state";
  }
  std::string logs() {
    std::lock_guard lock(logMu_);
    return logs_;
  }
  // What the service holds of a voucher: its alter ID and date.
  std::pair<int64_t, std::string> cloudVoucher(const std::string& guid) {
    auto v = cloud_->store().with([&](SQLite::Database& db) {
      SQLite::Statement q(db,
                          "SELECT alter_id, date FROM vouchers WHERE company_id = ? AND guid = ?");
      q.bind(1, companyID_);
      q.bind(2, guid);
      if (!q.executeStep()) return std::pair<int64_t, std::string>{0, ""};
      return std::pair<int64_t, std::string>{q.getColumn(0).getInt64(), q.getColumn(1).getString()};
    });
    EXPECT_TRUE(v);
    return *v;
  }
  std::vector<std::string> refetchesLeft() {
    auto cov = client_->GetDayBookCoverage(companyID_);
    EXPECT_TRUE(cov);
    std::vector<std::string> out;
    for (const auto& r :
         cov->RefetchRanges.value_or(std::vector<cloudapi::DayBookRefetchRange>{})) {
      out.push_back(r.JobID);
    }
    return out;
  }
  std::string addRefetch(const std::string& from, const std::string& to) {
    auto r = cloudsim::addRefetch(cloud_->store(), companyID_, from, to);
    EXPECT_TRUE(r);
    return r ? r->id : "";
  }
  // A first run, then an incremental one: afterwards the date pass's day
  // and the sweep's window are known, so a further run uploads only what
  // changed.
  void settle() {
    ASSERT_EQ(run().Phase, "done");
    ASSERT_EQ(run().Phase, "done");
  }
  static bool imported(const sim::Voucher& v) {
    return v.type != sim::VoucherType::Journal && v.type != sim::VoucherType::Contra;
  }

  void setImportFaults(cloudsim::ImportFaults f) { cloud_->imports().setFaults(std::move(f)); }
  void setTallyFaults(sim::Faults f) { tally_->setFaults(std::move(f)); }

  // What the engine reports, recorded as the page receives it.
  struct Recorder : RunEvents {
    explicit Recorder(EngineTest& t) : t(t) {}
    void state(const SyncState& s) override { t.record("sync:state", json(s)); }
    void transfer(const Transfer& x) override { t.record("sync:transfer", json(x)); }
    void jobProgress(const cloudapi::ImportJob& j) override {
      t.record("sync:job-progress", json(j));
    }
    EngineTest& t;
  };
  void record(const std::string& name, json payload) {
    std::lock_guard lock(mu_);
    events_.push_back({name, std::move(payload)});
    cv_.notify_all();
  }

  Ground ground_;
  Date today_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;  // guarded by mu_
  std::unique_ptr<sim::TallySim> tally_;
  std::unique_ptr<cloudsim::CloudSim> cloud_;
  std::shared_ptr<cloudapi::Client> client_;
  std::string orgID_, companyID_;
  std::shared_ptr<store::SyncDB> db_;
  std::shared_ptr<store::Spool> spool_;
  // The signed-in account the engine sees: this fixture's client and
  // organisation.
  struct Account : CloudAccount {
    explicit Account(EngineTest& t) : t(t) {}
    Result<std::shared_ptr<cloudapi::Client>> cloud() override { return t.client_; }
    std::string orgID() override { return t.orgID_; }
    EngineTest& t;
  };
  Account account_{*this};
  Recorder recorder_{*this};
  std::unique_ptr<TallyLink> link_;
  bool withDB_ = true;
  std::unique_ptr<Engine> engine_;
};

}  // namespace tavrix::sync
