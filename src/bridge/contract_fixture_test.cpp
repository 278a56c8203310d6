// The records the page receives, as the core itself encodes them: every
// bound method's answer and every event's payload, in their empty and their
// filled forms, written to a fixture the page's tests read through their
// schemas. The test fails when the core's output no longer matches the
// committed fixture; TAVRIX_UPDATE_FIXTURES=1 rewrites it.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/lifecycle.h"
#include "app/sync/transfer.h"
#include "bridge/app_methods.h"
#include "bridge/result_value.h"

namespace tavrix::bridge {
namespace {

// Small builders make sample values, and coreRecords() assembles them into one JSON object with
// the keys methods, events and picklists. Method results pass through answer(), whose parameter
// type is taken from the App member pointer, so each sample must fit the method's declared return
// type. Event payloads are converted to JSON directly, and the transfer events come from real
// reporters. One test holds the sampled method names to those of the bound table, the other
// compares the dumped text with the committed file. The builders use fixed times and ids, since a
// value that differed between runs would break that comparison.
template <class Fn>
struct ReturnOf;
template <class R, class... A>
struct ReturnOf<R (App::*)(A...)> {
  using type = R;
};
// A pointer to a const member function is a distinct type, so const methods of App need this
// second specialisation. The primary template has no body, so a pointer that matches neither form
// fails to compile.
template <class R, class... A>
struct ReturnOf<R (App::*)(A...) const> {
  using type = R;
};
// Takes the member pointer itself, as in Answer<&App::Login>, and recovers its type with decltype.
// An overloaded method would not work here, because the pointer could not be deduced.
template <auto Fn>
using Answer = typename ReturnOf<decltype(Fn)>::type;

// The answer of an App method as a call through the bridge encodes it.
template <auto Fn>
requires(!std::is_void_v<Answer<Fn>>) json answer(Answer<Fn> value) {
  Result<json> j = ResultValue<Answer<Fn>>::encode(std::move(value));
  // A failed encoding becomes a string in the record's place, so it shows up as a difference in
  // the fixture text instead of ending the run.
  return j ? *j : json("encode failed: " + j.error().text());
}
// A void method has no value to pass, so this overload takes none and gives JSON null, as
// MethodTable does after invoking such a method.
template <auto Fn>
requires std::is_void_v<Answer<Fn>> json answer() { return nullptr; }

SysTime at(int64_t unixSeconds) { return SysTime(std::chrono::seconds(unixSeconds)); }

// The status decides which text is filled: company when connected, detail otherwise. A status that
// is neither connected nor without a company gets the last text.
tally::HandshakeResult handshake(const std::string& status) {
  tally::HandshakeResult r;
  r.status = status;
  r.product = "Tally";
  if (status == tally::StatusConnected) {
    r.company = "Demo Traders";
  } else if (status == tally::StatusNoCompany) {
    r.detail = "No company is open in Tally";
  } else {
    r.detail = "Tally is not running at 127.0.0.1:9000";
  }
  return r;
}

updater::Manifest manifest(const std::string& latest, const std::string& minimum) {
  updater::PlatformRelease rel;
  rel.Version = latest;
  rel.MinimumVersion = minimum;
  rel.Size = 48'000'000;
  rel.ReleasedAt = "2025-05-01T09:00:00Z";
  rel.Notes = "Faster sync.";
  updater::Manifest m;
  m.Schema = 1;
  // Filed under the same platform key that coreRecords() passes to Decide, so the release can be
  // found whichever platform the test runs on.
  m.Platforms[updater::Platform] = rel;
  return m;
}

cloudapi::DayBookCoverage coverage() {
  cloudapi::DayBookCoverage c;
  // One day has a count and the other has zero, so the fixture also shows a cell for a day with
  // nothing in it.
  c.Days = std::vector<cloudapi::DayCoverageCell>{{"2025-04-01", 12}, {"2025-04-02", 0}};
  c.SyncState = cloudapi::DayBookSyncState{"2025-04-30", 4711, "2025-05-01T10:00:00Z", ""};
  c.OrgCreatedAt = "2024-01-15T08:00:00Z";
  c.OrgName = "Demo Organisation";
  c.RefetchRanges =
      std::vector<cloudapi::DayBookRefetchRange>{{"job-7", "2025-04-01", "2025-04-30"}};
  c.Receivables = false;
  return c;
}

cloudapi::ImportJob importJob() {
  cloudapi::ImportJob j;
  j.ID = "job-1";
  j.TallyCompanyID = "c-1";
  j.FileName = "daybook-2025-04.xml";
  j.Status = "done";
  // The counters agree with each other: 100 created, 10 updated, 6 without a party, 3 unchanged
  // and 1 of another type make the 120 processed. Keep the sum when changing one of them.
  j.TotalParsed = 120;
  j.Processed = 120;
  j.Created = 100;
  j.Updated = 10;
  j.SkippedNoParty = 6;
  j.SkippedUnchanged = 3;
  j.SkippedOtherTypes = 1;
  j.Flagged = true;
  j.Source = "agent";
  j.SyncRunID = "run-1";
  cloudapi::ImportJobSummary s;
  // 80 and 30 make the 110 created or updated above, and the one missing party below carries the
  // same 6 as SkippedNoParty.
  s.ByType = {{"Sales", 80}, {"Receipt", 30}};
  s.DateRange = {"2025-04-01", "2025-04-30"};
  s.NoPartyDateRange = {"2025-04-03", "2025-04-09"};
  s.CancelledSkipped = 2;
  s.MissingParties = std::vector<cloudapi::ImportJobMissingParty>{
      {"Acme Stores", "customer", "Karnataka", "29ABCDE1234F1Z5", "Regular", 6}};
  j.Summary = s;
  j.CreatedAt = "2025-05-01T10:00:00Z";
  j.UpdatedAt = "2025-05-01T10:02:00Z";
  return j;
}

store::SyncRun syncRun(bool finished) {
  store::SyncRun r;
  r.ID = 42;
  r.OrgID = "org-1";
  r.CompanyID = "c-1";
  r.Pass = "date";
  r.FromDate = "2025-04-01";
  r.ToDate = "2025-04-30";
  r.Status = finished ? "done" : "running";
  r.JobID = finished ? "job-1" : "";
  r.Created = finished ? 100 : 0;
  r.StartedAt = at(1'746'093'600);
  // The start is 2025-05-01T10:00:00Z and this is 120 seconds later. A running run leaves the
  // field unset, so both forms reach the fixture.
  if (finished) r.FinishedAt = at(1'746'093'720);
  return r;
}

sync::ReceivablesResult receivables() {
  sync::ReceivablesResult r;
  r.Ledgers = 40;
  r.Unmapped = 1;
  r.Bills = 300;
  // 290 stored and 10 settled make the 300 bills, and the single unmapped ledger has its one name
  // in UnmappedNames.
  r.BillsStored = 290;
  r.BillsSettled = 10;
  r.OutstandingTotal = "125000.00";
  r.Variance = "1250.00";
  r.UnmappedNames = std::vector<std::string>{"Cash Sales"};
  r.UnmatchedLedgers = std::vector<std::string>{};
  r.AdvanceCount = 3;
  return r;
}

sync::SyncState syncState() {
  sync::SyncState s;
  s.Phase = sync::Phase::done;
  s.Pass = sync::Pass::date;
  s.FromDate = "2025-04-01";
  s.ToDate = "2025-04-30";
  s.JobID = "job-1";
  s.RunID = "run-1";
  s.OrgName = "Demo Organisation";
  s.TooLarge = {"2025-04-12"};
  s.Totals.Created = 100;
  s.Totals.ChunksUploaded = 1;
  s.Receivables = receivables();
  return s;
}

// Transfer events as a reporter sends them, on a clock the test moves.
std::vector<json> transfers() {
  std::vector<json> out;
  // Time moves only by the additions below, so the payloads do not depend on how fast the machine
  // is.
  Clock::time_point now{};
  auto emit = [&out](const sync::Transfer& t) { out.emplace_back(t); };
  sync::TransferReporter exportStage(emit, "run-1", "export", 0, [&now] { return now; });
  now += std::chrono::milliseconds(300);
  exportStage.update(48'200'000);
  // Both reporters read the same clock: this one is built at 300 ms and updated at 600 ms, after
  // the export stage has sent its report.
  sync::TransferReporter uploadStage(emit, "run-1", "upload", 1000, [&now] { return now; });
  now += std::chrono::milliseconds(300);
  uploadStage.update(630);
  return out;
}

json coreRecords() {
  // The two samples mirror each other: autoOn fills the third field and leaves the last empty,
  // autoPaused does the reverse.
  AutoSyncStatus autoOn{true, 30, "2025-05-01T10:30:00Z", ""};
  AutoSyncStatus autoPaused{true, 60, "", "Open a company in Tally to start syncing"};
  cloudapi::AuthStatus signedIn{true, "demo@tavrix.test", "Demo User", "admin"};
  using Runs = std::optional<std::vector<store::SyncRun>>;
  using Jobs = std::optional<std::vector<cloudapi::ImportJob>>;
  using Companies = std::vector<cloudapi::TallyCompany>;

  // The JSON type keeps insertion order, while the table lists its names sorted. Entries must
  // therefore be added in alphabetical order, or the comparison of names fails even when none is
  // missing.
  json methods = json::object();
  // The empty braces value-initialise whatever type the method returns, so the sample need not
  // name it.
  methods["CancelSync"] = json::array({answer<&App::CancelSync>({})});
  // Four decisions: no manifest at all, a newer release with v0.8.7 above the minimum v0.8.0, a
  // newer release with v0.8.7 below the minimum v0.9.0, and a version that is already the latest.
  methods["CheckForUpdate"] = json::array({
      answer<&App::CheckForUpdate>(updater::Decide("v0.8.7", std::nullopt, updater::Platform)),
      answer<&App::CheckForUpdate>(
          updater::Decide("v0.8.7", manifest("v0.9.0", "v0.8.0"), updater::Platform)),
      answer<&App::CheckForUpdate>(
          updater::Decide("v0.8.7", manifest("v0.9.0", "v0.9.0"), updater::Platform)),
      answer<&App::CheckForUpdate>(
          updater::Decide("v0.9.0", manifest("v0.9.0", "v0.8.0"), updater::Platform)),
  });
  methods["CheckTallyConnection"] = json::array({
      answer<&App::CheckTallyConnection>(handshake(tally::StatusConnected)),
      answer<&App::CheckTallyConnection>(handshake(tally::StatusNoCompany)),
      answer<&App::CheckTallyConnection>(handshake(tally::StatusUnreachable)),
  });
  methods["DismissImportFlag"] = json::array({answer<&App::DismissImportFlag>({})});
  methods["DismissUpdate"] = json::array({answer<&App::DismissUpdate>({})});
  methods["DownloadImportCSV"] =
      json::array({answer<&App::DownloadImportCSV>(std::string("/home/demo/missing-parties.csv")),
                   answer<&App::DownloadImportCSV>(std::string())});
  methods["GetAppInfo"] =
      json::array({answer<&App::GetAppInfo>(AppInfo{"v0.8.7", false, "linux"})});
  methods["GetAuthStatus"] = json::array(
      {answer<&App::GetAuthStatus>(cloudapi::AuthStatus{}), answer<&App::GetAuthStatus>(signedIn)});
  methods["GetAutoSync"] =
      json::array({answer<&App::GetAutoSync>(AutoSyncStatus{}), answer<&App::GetAutoSync>(autoOn)});
  methods["GetDayBookCoverage"] =
      json::array({answer<&App::GetDayBookCoverage>(cloudapi::DayBookCoverage{}),
                   answer<&App::GetDayBookCoverage>(coverage())});
  methods["GetPendingUploadCount"] = json::array({answer<&App::GetPendingUploadCount>(int64_t{3})});
  methods["GetServerURL"] =
      json::array({answer<&App::GetServerURL>(std::string("https://tavrix.test"))});
  methods["GetStartAtLogin"] = json::array({answer<&App::GetStartAtLogin>(false)});
  // Runs{} is an absent list and encodes as null; the second sample is a present list with one
  // finished and one running run.
  methods["GetSyncHistory"] = json::array({
      answer<&App::GetSyncHistory>(Runs{}),
      answer<&App::GetSyncHistory>(Runs{{syncRun(true), syncRun(false)}}),
  });
  methods["GetSyncStatus"] = json::array(
      {answer<&App::GetSyncStatus>(sync::SyncState{}), answer<&App::GetSyncStatus>(syncState())});
  methods["GetTallyConfig"] =
      json::array({answer<&App::GetTallyConfig>(TallyConfig{"127.0.0.1", 9000})});
  methods["ListImports"] = json::array({
      answer<&App::ListImports>(Jobs{}),
      answer<&App::ListImports>(Jobs{{importJob(), cloudapi::ImportJob{}}}),
  });
  // Companies is a plain vector, so its empty form is [] where an absent Runs or Jobs gives null.
  methods["ListServerCompanies"] = json::array({
      answer<&App::ListServerCompanies>(Companies{}),
      answer<&App::ListServerCompanies>(Companies{{"c-1", "Demo Traders", "current"}}),
  });
  methods["Login"] = json::array({answer<&App::Login>(signedIn)});
  methods["Logout"] = json::array({answer<&App::Logout>({})});
  methods["OpenDownloadPage"] = json::array({answer<&App::OpenDownloadPage>()});
  methods["QuitForUpdate"] = json::array({answer<&App::QuitForUpdate>()});
  methods["ResolveCompany"] = json::array(
      {answer<&App::ResolveCompany>(cloudapi::ResolvedCompany{"c-1", "Demo Traders", true})});
  methods["SetAutoSync"] = json::array({answer<&App::SetAutoSync>(autoPaused)});
  methods["SetAutoSyncInterval"] = json::array({answer<&App::SetAutoSyncInterval>(autoOn)});
  methods["SetServerURL"] = json::array({answer<&App::SetServerURL>({})});
  methods["SetStartAtLogin"] = json::array({answer<&App::SetStartAtLogin>(true)});
  methods["SetTallyConfig"] =
      json::array({answer<&App::SetTallyConfig>(handshake(tally::StatusConnected))});
  methods["StartDayBookSync"] = json::array({answer<&App::StartDayBookSync>({})});
  methods["StartReceivablesSync"] = json::array({answer<&App::StartReceivablesSync>({})});

  sync::SyncState receivablesFailed;
  receivablesFailed.Phase = sync::Phase::error;
  receivablesFailed.Pass = sync::Pass::receivables;
  // The result must be put in place first, because the next two lines write through it.
  receivablesFailed.Receivables = sync::ReceivablesResult{};
  receivablesFailed.Receivables->FailedStep = "bills";
  receivablesFailed.Receivables->Detail = "upload bills: server said 502";

  json events = json::object();
  events["sync:state"] = json::array({json(syncState()), json(receivablesFailed)});
  events["sync:job-progress"] = json::array({json(importJob()), json(cloudapi::ImportJob{})});
  events["sync:transfer"] = transfers();

  // Every value a picklist field of those records can take, so the page's
  // picklists are held to the core's.
  json picklists = json::object();
  // Indexing a missing key creates a null, which the first push_back turns into an array, so no
  // set-up is needed. The names come out in the order of kPhases.
  for (sync::Phase p : sync::kPhases) picklists["SyncState.phase"].push_back(sync::nameOf(p));
  for (sync::Pass p : sync::kPasses) picklists["SyncState.pass"].push_back(sync::nameOf(p));

  return json{{"methods", methods}, {"events", events}, {"picklists", picklists}};
}

// A file that cannot be opened reads as an empty string, which then fails the comparison. Binary
// mode leaves line endings as they are on disk.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ContractFixture, EveryBoundMethodHasItsAnswers) {
  // Kept in a named variable because items() only refers to the JSON, and a temporary could be
  // gone while the loop runs.
  json records = coreRecords();
  std::vector<std::string> sampled;
  for (const auto& [name, answers] : records["methods"].items()) {
    sampled.push_back(name);
    EXPECT_FALSE(answers.empty()) << name;
  }
  EXPECT_EQ(sampled, appMethods().names());
}

TEST(ContractFixture, CommittedFixtureIsWhatTheCoreSends) {
  const std::string path = CORE_RECORDS_FIXTURE;
  // The final newline is part of the compared text, so the committed file must end with one too.
  const std::string now = coreRecords().dump(2) + "\n";
  const char* update = std::getenv("TAVRIX_UPDATE_FIXTURES");
  // Only the exact value 1 rewrites the file. The null test comes first because a std::string
  // cannot be built from a null pointer.
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << now;
    // This leaves the test, so an update run is reported as skipped and is not compared with the
    // text it has just written.
    GTEST_SKIP() << "rewrote " << path;
  }
  EXPECT_EQ(readFile(path), now)
      << "The core's records changed. Run this test with TAVRIX_UPDATE_FIXTURES=1, then update "
         "the page's schemas (frontend/src/lib/records.ts) until its contract test passes.";
}

}  // namespace
}  // namespace tavrix::bridge
