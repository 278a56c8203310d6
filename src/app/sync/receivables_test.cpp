// The receivables pass through the engine against tally-sim and cloud-sim
// in-process, and over an in-process fake for the faults the simulators
// cannot make.
#include <stdexcept>

#include "app/sync/engine_fixture.h"
#include "base/text.h"
#include "tally/client.h"

namespace tavrix::sync {
namespace {

// Room for the large ledger answer, which a sanitized build on a busy
// machine takes seconds to stream; "slow" holds the answer longer still.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kExportTimeout = 8s;
#else
constexpr auto kExportTimeout = 2s;
#endif

// Runs the real engine against both simulators. Tests set simulator faults, start a run, and
// compare the result it returns with the reports the service stored.
class ReceivablesTest : public EngineTest {
 protected:
  // The base SetUp comes last so that it finds ground_ filled in.
  void SetUp() override {
    // Enough extra parties that the ledger answer comes in several pieces.
    ground_.seed = 3;
    ground_.spanDays = 60;
    ground_.perDay = 4;
    ground_.extraDebtors = 3000;
    ground_.orgName = "Recv Org";
    ground_.orgAgeDays = 30;
    ground_.receivables = std::nullopt;
    // With jitter, 20 ms becomes a wait of 15 to 25 ms; left at zero, the retry would wait around
    // the 30 second default.
    ground_.engine = {.exportTimeout = kExportTimeout, .exportRetryDelay = 20ms};
    EngineTest::SetUp();
  }

  // The "sync:state" payloads emitted so far.
  std::vector<json> states() {
    // Runs emit from their own thread, so the events are copied out under the lock.
    std::lock_guard lock(mu_);
    std::vector<json> out;
    for (const auto& e : events_)
      if (e.name == "sync:state") out.push_back(e.payload);
    return out;
  }
  // Expects "done" even for a pass that failed at a step, since that failure is in the result.
  // Runs that stop before the pass end in "error" and cannot use this helper.
  ReceivablesResult receivablesOnly() {
    auto st = engine_->StartReceivablesSync(companyID_);
    EXPECT_TRUE(st) << (st ? "" : st.error().text());
    SyncState s = awaitEnd();
    EXPECT_EQ(s.Phase, "done") << s.Detail;
    EXPECT_TRUE(s.Receivables);
    // A missing result has already failed the check above; the empty one lets the test go on
    // without dereferencing nothing.
    return s.Receivables.value_or(ReceivablesResult{});
  }
  // Blocks until the log holds `text`.
  void awaitLog(const std::string& text) {
    std::unique_lock lock(logMu_);
    for (auto until = Clock::now() + 60s; logs_.find(text) == std::string::npos;) {
      ASSERT_LT(Clock::now(), until) << "no log line " << text;
      // The lock is let go while sleeping; otherwise the run could not write the line being waited
      // for.
      lock.unlock();
      std::this_thread::sleep_for(5ms);
      lock.lock();
    }
  }
  // Counts over the whole log gathered so far, so a test with several runs sees their sum.
  size_t count(const std::string& text) {
    std::string l = logs();
    size_t n = 0;
    for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) n++;
    return n;
  }

  // The run reports the service holds for the company, as its admin
  // endpoint lists them.
  json reports() {
    httplib::Client http(cloud_->url());
    auto res = http.Get("/__admin/companies/" + companyID_ + "/run-reports");
    EXPECT_TRUE(res && res->status == 200);
    return res ? json::parse(res->body)["reports"] : json::array();
  }
  static std::vector<std::string> names(const json& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) out.push_back(s["step"]);
    return out;
  }
  // With times at 0 the fault hits every matching request; a positive number stops it after that
  // many. The default delay of 15 s outlasts both the 2 s and the 8 s export time-out.
  void faults(std::set<std::string> modes, std::set<std::string> collections, int times = 0,
              int delayMs = 15000) {
    tally_->setFaults({.modes = std::move(modes),
                       .delayMs = delayMs,
                       .dropAfter = 1,
                       .collections = std::move(collections),
                       .count = times});
  }
  // The size of Tally's debtor-ledger answer as the gateway hands it on.
  int64_t ledgerAnswerSize() {
    // Uses a client of its own over the pass's window, so the size does not come from the counter
    // it is compared with. Call it while no fault is set on the debtor ledgers.
    auto all = tally::New("127.0.0.1", tally_->port())
                   .ExportDebtorLedgers(Context::background(), tally_->company().name(),
                                        tally::EarliestDate, Date::today());
    EXPECT_TRUE(all);
    auto text = all ? readAll(**all) : Result<std::string>(std::string());
    EXPECT_TRUE(text);
    return text ? static_cast<int64_t>(text->size()) : 0;
  }
  // Clears the states, starts a Day Book run and waits for its first chunk.
  void startDayBookAndAwaitExport() {
    // Without this, the wait below could match a state left by an earlier run.
    clearEvents();
    ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
    // The first "exporting" state may carry no dates; a non-empty fromDate shows that a chunk has
    // begun.
    awaitState([](const json& s) {
      return s["phase"] == "exporting" && !s.value("fromDate", "").empty();
    });
  }
};

TEST_F(ReceivablesTest, APassFillsTheResultAndReportsEveryStep) {
  ReceivablesResult r = receivablesOnly();
  EXPECT_FALSE(r.Skipped);
  EXPECT_EQ(r.FailedStep, "");
  EXPECT_EQ(r.Detail, "");
  // The ground has 3000 extra debtors besides its usual ones, hence strictly more.
  EXPECT_GT(r.Ledgers, 3000);
  EXPECT_GT(r.Bills, 0);
  EXPECT_GT(r.BillsStored, 0);
  EXPECT_FALSE(r.OutstandingTotal.empty());
  EXPECT_TRUE(r.Reconciled);
  EXPECT_FALSE(r.Unverified);
  ASSERT_TRUE(r.UnmappedNames);
  EXPECT_TRUE(r.UnmappedNames->empty());

  // The states: the coverage answer, then the end; no run id or totals.
  std::vector<json> emitted = states();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0]["phase"], "exporting");
  EXPECT_EQ(emitted[0]["orgName"], "Recv Org");
  // The key is left out until the pass has ended, instead of being sent with zeros.
  EXPECT_FALSE(emitted[0].contains("receivables"));
  EXPECT_EQ(emitted[1]["phase"], "done");
  EXPECT_EQ(emitted[1]["pass"], "receivables");
  // The page sees no run id for a receivables-only run; the id appears only in the two reports,
  // which must share it.
  EXPECT_EQ(emitted[1]["runId"], "");

  json got = reports();
  ASSERT_EQ(got.size(), 2u);
  const json& start = got[0];
  const json& finish = got[1];
  EXPECT_EQ(start["phase"], "start");
  EXPECT_EQ(start["runId"], finish["runId"]);
  EXPECT_TRUE(start["runId"].get<std::string>().starts_with("run-"));
  EXPECT_EQ(start["tallyCompany"], tally_->company().name());
  EXPECT_EQ(start["windowFrom"], "1990-01-01");
  EXPECT_EQ(start["windowTo"], Date::today().iso());
  // The start report goes out before any step, and the key is absent, not an empty list.
  EXPECT_FALSE(start.contains("steps"));
  EXPECT_FALSE(start["agentVersion"].get<std::string>().empty());
  EXPECT_EQ(finish["outcome"], "ok");
  EXPECT_FALSE(finish.contains("failedStep"));
  EXPECT_EQ(names(finish["steps"]),
            (std::vector<std::string>{"ledgers", "bills", "reconciliation"}));
  for (const auto& s : finish["steps"]) {
    EXPECT_EQ(s["httpStatus"], 200) << s;
    EXPECT_GT(s["exportBytes"].get<int64_t>(), 0) << s;
    EXPECT_FALSE(s.contains("retried")) << s;
  }
  // Every byte of Tally's ledger answer was counted.
  EXPECT_EQ(finish["steps"][0]["exportBytes"], ledgerAnswerSize());
}

TEST_F(ReceivablesTest, ExportFailuresEndThePassAtTheirStep) {
  // Each row sets one fault and names the step records it must leave. A step listed twice is a
  // retry, "ledgers-unfiltered" is the fallback, and ledgersIn tells whether the ledger upload got
  // through before the pass ended.
  struct Case {
    const char* name;
    std::set<std::string> modes, collections;
    int count;
    std::string failedStep;
    std::vector<std::string> wantDetail;  // pieces in order
    std::vector<std::string> steps;
    bool ledgersIn;
  } cases[] = {
      {"ledgers time out twice",
       {"slow"},
       {"TxDebtors"},
       0,
       "ledgers",
       {"debtor ledgers: ", "Timed out waiting for "},
       {"ledgers", "ledgers"},
       false},
      {"ledgers time out once",
       {"slow"},
       {"TxDebtors"},
       1,
       "",
       {},
       {"ledgers", "ledgers", "bills", "reconciliation"},
       true},
      {"debtors refused, fallback works",
       {"lineerror"},
       {"TxDebtors"},
       0,
       "",
       {},
       {"ledgers", "ledgers-unfiltered", "bills", "reconciliation"},
       true},
      {"debtors and fallback refused",
       {"lineerror"},
       {"TxDebtors", "TxLedgers"},
       0,
       "ledgers",
       {"debtor ledgers: Tally rejected the export: ",
        "; debtor ledgers (unfiltered): Tally rejected the export: "},
       {"ledgers", "ledgers-unfiltered"},
       false},
      {"bills time out, no retry",
       {"slow"},
       {"TxBills"},
       0,
       "bills",
       {"outstanding bills: Timed out waiting for "},
       {"ledgers", "bills"},
       true},
      {"groups answer an HTTP error",
       {"http_error"},
       {"TxGroups"},
       0,
       "reconciliation",
       {"reconciliation: "},
       {"ledgers", "bills", "reconciliation"},
       true},
      {"groups time out twice",
       {"slow"},
       {"TxGroups"},
       0,
       "reconciliation",
       {"reconciliation: Timed out waiting for "},
       {"ledgers", "bills", "reconciliation", "reconciliation"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faults(c.modes, c.collections, c.count);
    // The service keeps the reports of earlier rows, so each row checks for two more than before.
    size_t before = reports().size();
    ReceivablesResult r = receivablesOnly();
    EXPECT_EQ(r.FailedStep, c.failedStep);
    size_t at = 0;
    for (const std::string& piece : c.wantDetail) {
      // Searching on from the last match makes the order count: the first failure's text must come
      // before the fallback's.
      at = r.Detail.find(piece, at);
      ASSERT_NE(at, std::string::npos) << r.Detail << " lacks " << piece;
    }
    if (c.wantDetail.empty()) {
      EXPECT_EQ(r.Detail, "");
    }
    // A later step's failure must not wipe the ledger counts, while a failed first step leaves
    // them at 0.
    EXPECT_EQ(r.Ledgers > 0, c.ledgersIn);

    json got = reports();
    ASSERT_EQ(got.size(), before + 2);
    const json& finish = got.back();
    EXPECT_EQ(finish["outcome"], c.failedStep.empty() ? "ok" : "failed");
    EXPECT_EQ(names(finish["steps"]), c.steps);
    // A timed-out first attempt is marked so; the second is the retry.
    const json& first = finish["steps"][0];
    // Only the first two rows slow down the debtor ledgers. In the rows with slow bills or groups
    // the time-out sits on a later record, so the first one must stay unmarked.
    bool timedOut = c.collections.contains("TxDebtors") && c.modes.contains("slow");
    EXPECT_EQ(first.value("timedOut", false), timedOut);
    if (timedOut) {
      // The attempt ended before any upload, so there is neither a server status nor a byte count,
      // and both keys are absent.
      EXPECT_FALSE(first.contains("httpStatus"));
      EXPECT_FALSE(first.contains("exportBytes"));
      EXPECT_EQ(finish["steps"][1]["retried"], true);
    }
    // The one row whose retry succeeds: the upload's status belongs on the second record.
    if (c.count == 1) {
      EXPECT_EQ(finish["steps"][1]["httpStatus"], 200);
    }
    // Cleared so that a row's fault does not reach the next row.
    tally_->setFaults({});
  }
  // One retry line for each time-out of a retried export, none for bills.
  EXPECT_EQ(count("sync: debtor ledgers export timed out ("), 2u);
  EXPECT_EQ(count("sync: reconciliation export timed out ("), 1u);
  EXPECT_EQ(count("outstanding bills export timed out"), 0u);
}

TEST_F(ReceivablesTest, UploadFailuresRecordStatusAndBytesRead) {
  // The server refuses the groups: the earlier fields keep their values.
  cloud_->setFault({.mode = "500", .pathPrefix = "/api/dso/ingest/debtor-groups"});
  ReceivablesResult r = receivablesOnly();
  EXPECT_EQ(r.FailedStep, "reconciliation");
  EXPECT_TRUE(r.Detail.starts_with("reconciliation: ")) << r.Detail;
  EXPECT_GT(r.Ledgers, 0);
  EXPECT_GT(r.Bills, 0);
  // The result fields of this step are set only after a successful upload, so they still hold
  // their defaults.
  EXPECT_FALSE(r.Reconciled);
  EXPECT_FALSE(r.Unverified);
  EXPECT_EQ(r.Variance, "");
  json step = reports().back()["steps"][2];
  EXPECT_EQ(step["step"], "reconciliation");
  EXPECT_EQ(step["httpStatus"], 500);
  EXPECT_FALSE(step.value("error", "").empty());
  cloud_->clearFault();

  // Tally breaks off while the upload reads: no server status, and the
  // bytes read up to the break are counted.
  int64_t whole = ledgerAnswerSize();
  // The unfiltered collection breaks too, so a fallback made by mistake could not succeed and hide
  // the failure.
  faults({"drop"}, {"TxDebtors", "TxLedgers"});
  r = receivablesOnly();
  EXPECT_EQ(r.FailedStep, "ledgers");
  EXPECT_TRUE(r.Detail.starts_with("debtor ledgers: ")) << r.Detail;
  EXPECT_EQ(r.Detail.find("unfiltered"), std::string::npos)
      << "an upload failure makes no fallback";
  json steps = reports().back()["steps"];
  ASSERT_EQ(names(steps), (std::vector<std::string>{"ledgers"}));
  // The error comes from reading Tally's stream and not from the cloud service, so the status is 0
  // and left out.
  EXPECT_FALSE(steps[0].contains("httpStatus"));
  int64_t read = steps[0].value("exportBytes", int64_t{0});
  EXPECT_GT(read, 0);
  // Falling short of the whole shows that the counter follows the bytes really read.
  EXPECT_LT(read, whole);
  EXPECT_FALSE(steps[0].value("error", "").empty());
}

TEST_F(ReceivablesTest, ARefusedReportIsLoggedAndThePassGoesOn) {
  cloud_->setFault({.mode = "500", .pathPrefix = "/api/dso/ingest/run-report"});
  // Only the report path is refused, so the three uploads still go through.
  ReceivablesResult r = receivablesOnly();
  EXPECT_EQ(r.FailedStep, "");
  EXPECT_GT(r.Ledgers, 0);
  EXPECT_EQ(count("sync: receivables start report not filed: "), 1u) << logs();
  EXPECT_EQ(count("sync: receivables finish report not filed: "), 1u) << logs();
  cloud_->clearFault();
  // Both reports were refused, and neither is sent again once the server accepts them.
  EXPECT_TRUE(reports().empty());
}

TEST_F(ReceivablesTest, CancellingDuringTheRetryWaitGivesUpAtOnce) {
  // Jitter makes this 7.5 to 12.5 minutes, so the run can end soon only if cancelling cuts the
  // wait short.
  makeEngine({.exportTimeout = kExportTimeout, .exportRetryDelay = 10min});
  faults({"slow"}, {"TxDebtors"});
  ASSERT_TRUE(engine_->StartReceivablesSync(companyID_));
  // This line is written after the first time-out and just before the wait, so the cancel does not
  // hit the export itself.
  awaitLog("retrying once in ");
  engine_->CancelSync();
  SyncState s = awaitEnd();
  // Cancelling inside the pass fails the step, not the run.
  EXPECT_EQ(s.Phase, "done");
  ASSERT_TRUE(s.Receivables);
  EXPECT_EQ(s.Receivables->FailedStep, "ledgers");
  EXPECT_TRUE(s.Receivables->Detail.starts_with("debtor ledgers: Timed out waiting for "))
      << s.Receivables->Detail;
  // The error handed back is still the time-out, which rules out the fallback.
  EXPECT_EQ(s.Receivables->Detail.find("unfiltered"), std::string::npos);
  // The finish report is filed although the run was cancelled.
  json finish = reports().back();
  EXPECT_EQ(finish["phase"], "finish");
  // A single record: the second attempt was not made.
  EXPECT_EQ(names(finish["steps"]), (std::vector<std::string>{"ledgers"}));
}

TEST_F(ReceivablesTest, CancellingDuringTheLedgerExportTriesTheFallbackAndFails) {
  makeEngine({});
  // The answer is held for a minute, so the export is still open when the cancel comes.
  faults({"slow"}, {"TxDebtors"}, 0, 60'000);
  ASSERT_TRUE(engine_->StartReceivablesSync(companyID_));
  // The first state is emitted once the coverage answer is in, right before the pass; any state
  // will do.
  ASSERT_NO_FATAL_FAILURE(awaitState([](const json&) { return true; }));
  // The start report is in before the first export begins.
  for (auto until = Clock::now() + 60s; reports().empty();) {
    ASSERT_LT(Clock::now(), until);
    std::this_thread::sleep_for(5ms);
  }
  // The first run still holds the run slot, so a second start is refused at once.
  EXPECT_EQ(engine_->StartReceivablesSync(companyID_).error().text(), "a sync is already running");
  engine_->CancelSync();
  SyncState s = awaitEnd();
  EXPECT_EQ(s.Phase, "done");
  ASSERT_TRUE(s.Receivables);
  EXPECT_EQ(s.Receivables->FailedStep, "ledgers");
  EXPECT_NE(s.Receivables->Detail.find("debtor ledgers: "), std::string::npos)
      << s.Receivables->Detail;
  // A cancelled export is not a time-out, so the fallback is tried. Its own collection has no
  // fault; it fails because it runs on the same cancelled context.
  EXPECT_NE(s.Receivables->Detail.find("; debtor ledgers (unfiltered): "), std::string::npos)
      << s.Receivables->Detail;
  EXPECT_EQ(names(reports().back()["steps"]),
            (std::vector<std::string>{"ledgers", "ledgers-unfiltered"}));
}

TEST_F(ReceivablesTest, DayBookRunsEndWithThePassOrItsAbortedReport) {
  // Receivables wanted: the pass runs after the date pass, on the run's id.
  ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
  SyncState s = awaitEnd();
  EXPECT_EQ(s.Phase, "done") << s.Detail;
  ASSERT_TRUE(s.Receivables);
  EXPECT_EQ(s.Receivables->FailedStep, "");
  EXPECT_GT(s.Receivables->Ledgers, 0);
  json got = reports();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["runId"], s.RunID);

  // A cancelled date pass files one aborted report and no start report.
  makeEngine({});
  faults({"slow"}, {"TxDayBook"}, 0, 60'000);
  ASSERT_NO_FATAL_FAILURE(startDayBookAndAwaitExport());
  engine_->CancelSync();
  s = awaitEnd();
  EXPECT_EQ(s.Phase, "error");
  EXPECT_FALSE(s.Receivables);
  got = reports();
  // The two reports of the first run plus the one aborted report.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2]["phase"], "finish");
  EXPECT_EQ(got[2]["outcome"], "aborted");
  // The page's state and the aborted report must name the same run.
  EXPECT_EQ(got[2]["runId"], s.RunID);
  EXPECT_EQ(got[2]["detail"], "the day-book pass failed first: Sync cancelled");
  // The aborted report stands in for a pass that did not run, so it names no Tally company and no
  // window.
  EXPECT_FALSE(got[2].contains("tallyCompany"));
  EXPECT_FALSE(got[2].contains("windowFrom"));

  // Receivables not wanted: skipped, nothing exported or reported, and a
  // failed date pass files nothing either.
  tally_->setFaults({});
  // Changes the setting on the server; the next runs learn of it from the coverage answer.
  ASSERT_TRUE(cloudsim::setReceivables(cloud_->store(), companyID_, false));
  ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
  s = awaitEnd();
  ASSERT_TRUE(s.Receivables);
  EXPECT_TRUE(s.Receivables->Skipped);
  // A skipped result still converts with all its keys, the counts at 0.
  EXPECT_EQ(json(*s.Receivables)["ledgers"], 0);
  ReceivablesResult only = receivablesOnly();
  EXPECT_TRUE(only.Skipped);
  faults({"lineerror"}, {"TxDayBook"});
  ASSERT_TRUE(engine_->StartDayBookSync(companyID_, "", ""));
  EXPECT_EQ(awaitEnd().Phase, "error");
  // Still the three from before: none of the last three runs filed a report.
  EXPECT_EQ(reports().size(), 3u);
}

TEST_F(ReceivablesTest, ARunThatCannotReachTallyOrTheServerStopsBeforeThePass) {
  // Tally answers but has no company open, so the run ends at the handshake or the company check.
  tally_->setFaults({.modes = {"no_company"}});
  ASSERT_TRUE(engine_->StartReceivablesSync(companyID_));
  SyncState s = awaitEnd();
  EXPECT_EQ(s.Phase, "error");
  EXPECT_EQ(s.Pass, "receivables");
  EXPECT_FALSE(s.Detail.empty());
  EXPECT_FALSE(s.Receivables);

  tally_->setFaults({});
  cloud_->setFault({.mode = "500", .pathPrefix = "/api/org/tally/day-book/coverage"});
  ASSERT_TRUE(engine_->StartReceivablesSync(companyID_));
  s = awaitEnd();
  EXPECT_EQ(s.Phase, "error");
  EXPECT_FALSE(s.Detail.empty());
  cloud_->clearFault();
  // Covers both runs above: each stopped before a run id was made, so not even a start report was
  // filed.
  EXPECT_TRUE(reports().empty());

  // The token is checked before the run slot is claimed, so the refusal comes back from the call
  // and no run starts.
  client_->SetToken("");
  EXPECT_EQ(engine_->StartReceivablesSync(companyID_).error().text(), "sign in before syncing");
}

// The fake: fixed answers for the exports and uploads, one of which throws.
TEST(ReceivablesPassTest, AnInternalFaultBecomesTheFailedStepAgent) {
  std::vector<cloudapi::ReceivablesRunReport> filed;
  // Answers each export with the same 21 bytes, 10 for the opening tag and 11 for the closing one,
  // which the byte count below relies on.
  auto answer = [](const Context&, Date, Date) -> ExportStream {
    return std::make_unique<StringReader>("<ENVELOPE></ENVELOPE>");
  };
  ReceivablesIO io{
      .debtorLedgers = answer,
      .allLedgers = answer,
      .bills = answer,
      .groups = answer,
      .uploadLedgers = [](const Context&, const std::string&, const std::string&,
                          Reader& r) -> Result<cloudapi::LedgerImportResult> {
        (void)readAll(r);
        // Recognisable values, to show that a finished step survives the exception in the next
        // one.
        return cloudapi::LedgerImportResult{
            .Total = 4, .Unmapped = 1, .UnmappedNames = std::vector<std::string>{"X"}};
      },
      .uploadBills = [](const Context&, const std::string&, Reader&)
          -> Result<cloudapi::BillsImportResult> { throw std::runtime_error("bills went wrong"); },
      .uploadGroups = [](const Context&, const std::string&,
                         Reader&) -> Result<cloudapi::ReconcileResult> {
        // The exception leaves steps() altogether, so the reconciliation must not be reached.
        ADD_FAILURE() << "no step runs after the fault";
        return cloudapi::ReconcileResult{};
      },
      .report = [&](const Context&,
                    const cloudapi::ReceivablesRunReport& r) { filed.push_back(r); },
  };
  std::string logs;
  // The sink writes to the local string by reference, so it is put back to stderr before the
  // string goes away.
  applog::setOutput([&](std::span<const char> p) {
    logs.append(p.begin(), p.end());
    return true;
  });
  ReceivablesResult r = syncReceivables(Context::background(), {"c1", "run-1", "Demo", 1ms}, io);
  applog::setOutput(applog::stderrSink());

  EXPECT_EQ(r.FailedStep, "agent");
  EXPECT_EQ(r.Detail, "internal error in the sync agent: bills went wrong");
  EXPECT_EQ(r.Ledgers, 4);
  ASSERT_TRUE(r.UnmappedNames);
  EXPECT_EQ(*r.UnmappedNames, std::vector<std::string>{"X"});
  // The exception does not cost the finish report: start and finish are both filed.
  ASSERT_EQ(filed.size(), 2u);
  EXPECT_EQ(filed[1].Outcome, "failed");
  EXPECT_EQ(filed[1].FailedStep, "agent");
  ASSERT_EQ(filed[1].Steps.size(), 2u);
  EXPECT_EQ(filed[1].Steps[0].HTTPStatus, 200);
  // The ledger upload read the stream to its end, so the whole answer was counted.
  EXPECT_EQ(filed[1].Steps[0].ExportBytes, 21);
  // The record exists because the bills export had already run when its upload threw.
  EXPECT_EQ(filed[1].Steps[1].Step, "bills");
  EXPECT_NE(logs.find("sync: receivables pass panicked: bills went wrong\n"), std::string::npos)
      << logs;
}

TEST(ReceivablesPassTest, JitterSpreadsTheDelayAQuarterEitherWay) {
  EXPECT_EQ(jitter(Duration::zero()), Duration::zero());
  EXPECT_EQ(jitter(-5s), Duration(-5s));
  // The bounds start outside the possible range, 1 h above it and 0 below, so the first draw
  // replaces both.
  Duration lo = 1h;
  Duration hi = Duration::zero();
  for (int i = 0; i < 2000; ++i) {
    Duration d = jitter(40s);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  EXPECT_GE(lo, 30s);
  // Strictly below, because the random factor does not reach 1.
  EXPECT_LT(hi, 50s);
  // The 20 s range is drawn from 2000 times. The chance that no draw falls in its lowest second is
  // 0.95 to the power of 2000, less than one in 10^44, so these two checks do not fail by bad
  // luck.
  EXPECT_LT(lo, 31s) << "the whole range is used";
  EXPECT_GT(hi, 49s);
}

}  // namespace
}  // namespace tavrix::sync
