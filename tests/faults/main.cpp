// fault-matrix [--days N] [--per-day N] [--export-timeout-ms N] [--only NAME] [--keep]
//
// Runs the agent through one fault at a time against tally-sim and
// cloud-sim (both started here as processes of their own), then through a
// normal run that must complete, and checks that the service holds every
// voucher of Tally's span exactly once and that the agent's spool holds only
// files its queued rows own. Prints one line per case; exits 1 if any case
// failed. The agent is this program again (--agent, see agent.h), so a case
// can kill it with SIGKILL at the moment it picks from the simulators'
// admin state.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/date.h"
#include "tests/faults/agent.h"
#include "tests/faults/harness.h"

namespace tavrix::faults {

namespace {

namespace fs = std::filesystem;

struct Options {
  int days = 40;
  int perDay = 6;
  int exportTimeoutMs = 5000;
  int runLimitSeconds = 120;  // a run still going after this has hung
  std::string only;           // one case by name
  bool keep = false;          // leave the work folder for a look
};

// How one agent run ended: "done", "error", "killed" (by the case) or "hung".
struct AgentRun {
  std::string outcome;
  std::string detail;
  bool queued = false;
  bool fired = false;  // the case's moment came
};

// The moment a case acts in the middle of a run, and what it does then.
struct Moment {
  std::function<bool(Sims&)> when;
  // true: kill the agent; false: the agent runs on.
  std::function<bool(Sims&)> act;
};

struct Ctx;

struct Case {
  std::string name;
  std::string expect;  // outcomes the faulty run may have, '|' between
  std::function<void(Sims&, Ctx&)> arm;
  std::optional<Moment> moment;
  // Runs before arm; a non-empty answer fails the case.
  std::function<std::string(Sims&, Ctx&)> prepare;
  // Runs after the faulty run, before the faults are cleared.
  std::function<std::string(Sims&, Ctx&)> after;
  std::function<void(Sims&, Ctx&)> cleanup;
};

struct Ctx {
  const Options& opts;
  Sims& sims;
  std::string dir, agentDir;
  Account account;
  int runs = 0;
  std::optional<uint64_t> maxFileBytes;
  // Set: runs start for this company as resolved before, not as Tally has it now.
  std::string companyId;
  bool mounted = false;

  AgentRun run(const Moment* m = nullptr) {
    int n = ++runs;
    std::string out = fmt::format("{}/run-{}.out", dir, n), log = fmt::format("{}/agent.log", dir);
    std::vector<std::string> argv = {fs::read_symlink("/proc/self/exe").string(),
                                     "--agent",
                                     agentDir,
                                     sims.cloud().url(),
                                     std::to_string(sims.tallyPort()),
                                     account.email,
                                     account.password,
                                     std::to_string(opts.exportTimeoutMs)};
    if (maxFileBytes) argv.push_back(fmt::format("max-file-bytes={}", *maxFileBytes));
    if (!companyId.empty()) argv.push_back("company=" + companyId);
    Process p = Process::spawn(argv, out, log);
    AgentRun end;
    auto until = Clock::now() + std::chrono::seconds(opts.runLimitSeconds);
    while (!p.poll()) {
      if (m && !end.fired && poll(*m)) {
        end.fired = true;
        if (m->act(sims)) {
          p.kill();
          end.outcome = "killed";
          return end;
        }
        continue;
      }
      if (Clock::now() > until) {
        p.kill();
        end.outcome = "hung";
        return end;
      }
      std::this_thread::sleep_for(5ms);
    }
    std::ifstream f(out);
    std::string line, last;
    while (std::getline(f, line))
      if (!line.empty()) last = line;
    json state = json::parse(last, nullptr, false);
    if (!state.is_object()) {
      end.outcome = fmt::format("crashed (status {})", *p.poll());
      return end;
    }
    end.outcome = state.value("phase", "");
    end.detail = state.value("detail", "");
    end.queued = state.value("queued", false);
    return end;
  }

  bool poll(const Moment& m) {
    try {
      return m.when(sims);
    } catch (const std::exception&) {
      return false;  // a simulator between restarts
    }
  }
};

// Opened in Tally in place of the linked company.
constexpr const char* kOtherCompany = "Other Traders Pvt Ltd";

json tallyState(Sims& s) { return s.tally().get("/__admin/state"); }
json cloudActivity(Sims& s) { return s.cloud().get("/__admin/activity"); }

// company: the one tally-sim opens with, which every account links.
std::vector<Case> cases(const std::string& company) {
  auto tallyFault = [](json f) {
    return [f](Sims& s, Ctx&) { s.tally().post("/__admin/fault", f); };
  };
  auto cloudFault = [](json f) {
    return [f](Sims& s, Ctx&) { s.cloud().post("/__admin/fault", f); };
  };
  auto importFault = [](json f) {
    return [f](Sims& s, Ctx&) { s.cloud().post("/__admin/import-faults", f); };
  };
  const std::string upload = "/api/org/tally/day-book/import";
  auto killAgent = [](Sims&) { return true; };
  // A fault that strikes once the first export is under way, so that the
  // run has begun (Tally connected, company linked) when Tally turns.
  auto trickle = tallyFault({{"mode", "trickle"}, {"delayMs", 100}});
  auto onceExporting = [](json f) {
    return Moment{[](Sims& s) { return tallyState(s).value("exporting", 0) > 0; },
                  [f](Sims& s) {
                    s.tally().post("/__admin/fault", f);
                    return false;
                  }};
  };
  // Uploads crawl, so that the moment one is in flight is easy to catch.
  json slowUploads = {{"uploadBytesPerSec", 50'000}};
  // Queues the first upload of a run: the server answers 503 throughout.
  auto queueFirst = [](Sims& s, Ctx& c) -> std::string {
    s.cloud().post("/__admin/import-faults", {{"upload", "503"}, {"uploadCount", 1000}});
    AgentRun e = c.run();
    s.clearFaults();
    if (!e.queued) return "the upload was not queued (" + e.outcome + ": " + e.detail + ")";
    return "";
  };

  return {
      {"tally stalls before answering", "error",
       tallyFault({{"mode", "slow"}, {"delayMs", 600'000}, {"count", 1}})},
      {"tally shows a dialog", "error", trickle, onceExporting({{"mode", "dialog"}})},
      {"tally drops mid-export", "error",
       tallyFault({{"mode", "drop"}, {"dropAfter", 20'000}, {"count", 1}})},
      {"tally answers LINEERROR", "error",
       tallyFault({{"mode", "lineerror"}, {"lineErrorOffset", 100}, {"count", 1}})},
      {"tally answers Unknown Request", "error", trickle, onceExporting({{"mode", "unknown"}})},
      {"tally answers in UTF-16", "done", tallyFault({{"mode", "utf16"}})},
      {"server answers 401", "error",
       cloudFault({{"mode", "401"}, {"path", upload}, {"count", 1}})},
      {"server answers 413", "done", importFault({{"upload", "413"}, {"uploadCount", 1}})},
      {"server answers 500", "error",
       cloudFault({{"mode", "500"}, {"path", upload}, {"count", 1}})},
      {"server answers 503", "error", importFault({{"upload", "503"}, {"uploadCount", 1000}})},
      {"server drops event streams", "done|error",
       importFault({{"stream", "drop"}, {"dropAfter", 1}, {"streamCount", 3}})},
      {"server sends malformed JSON", "error",
       cloudFault({{"mode", "malformed"}, {"path", upload}, {"count", 1}})},
      {"server goes away mid-upload", "error", importFault(slowUploads),
       Moment{[](Sims& s) { return cloudActivity(s).value("uploading", 0) > 0; },
              [](Sims& s) {
                s.restartCloud(1500ms);
                return false;
              }}},
      {"agent killed mid-export", "killed", tallyFault({{"mode", "trickle"}, {"delayMs", 100}}),
       // Paused between batches: part of the export is on disk.
       Moment{[](Sims& s) {
                json st = tallyState(s);
                return st.value("exporting", 0) > 0 && st.value("held", 0) > 0;
              },
              killAgent}},
      {"agent killed mid-upload of a queued file", "killed", importFault(slowUploads),
       Moment{[](Sims& s) { return cloudActivity(s).value("uploading", 0) > 0; }, killAgent},
       queueFirst,
       // The queued upload survives the kill, for the next run to send.
       [](Sims&, Ctx& c) -> std::string {
         Tally t = check(c.sims.cloud(), c.account, {}, c.agentDir);
         return t.queued > 0 ? "" : "the queued upload did not survive the kill";
       }},
      {"agent killed while following a job", "killed",
       [](Sims& s, Ctx&) {
         s.cloud().post("/__admin/worker", {{"online", false}});
       },
       Moment{[](Sims& s) { return cloudActivity(s).value("streaming", 0) > 0; }, killAgent}},
      {"disk fills during spooling", "error",
       [](Sims&, Ctx& c) {
         // A file system of 32 KiB, smaller than any export; without the
         // right to mount one, a cap on the size of every file written.
         fs::create_directories(c.agentDir + "/spool");
         c.mounted = ::mount("tmpfs", (c.agentDir + "/spool").c_str(), "tmpfs", 0,
                             "size=32k,mode=0700") == 0;
         if (!c.mounted) c.maxFileBytes = 32 * 1024;
       },
       std::nullopt, nullptr,
       [](Sims&, Ctx& c) -> std::string {
         c.maxFileBytes.reset();
         if (c.mounted && ::mount("tmpfs", (c.agentDir + "/spool").c_str(), "tmpfs", MS_REMOUNT,
                                  "size=256m") != 0)
           return "could not grow the spool's file system";
         return "";
       },
       [](Sims&, Ctx& c) {
         if (c.mounted) ::umount2((c.agentDir + "/spool").c_str(), MNT_DETACH);
       }},
      {"tally opens another company", "error",
       [](Sims& s, Ctx& c) {
         // The page resolved the company a moment ago; Tally has moved on.
         c.companyId = c.account.companyId;
         s.tally().post("/__admin/company", {{"name", kOtherCompany}, {"seed", 4242}});
       },
       std::nullopt, nullptr,
       [company](Sims& s, Ctx& c) -> std::string {
         c.companyId.clear();
         s.tally().post("/__admin/company", {{"name", company}});
         return "";
       }},
      {"agent killed mid-sweep", "killed",
       tallyFault({{"mode", "slow"}, {"delayMs", 600'000}, {"collections", "TxEditedVouchers"}}),
       Moment{[](Sims& s) { return tallyState(s).value("held", 0) > 0; }, killAgent},
       [](Sims& s, Ctx& c) -> std::string {
         // A first run, so the next one sweeps; then an old voucher edited and
         // a recent one moved to today, whose later alteration the date pass
         // carries to the server before the sweep starts.
         if (AgentRun e = c.run(); e.outcome != "done")
           return "the first run ended " + e.outcome + " (" + e.detail + ")";
         Date today = Date::today();
         s.tally().post(
             "/__admin/edit",
             {{"count", 1}, {"from", today.addDays(-30).iso()}, {"to", today.addDays(-20).iso()}});
         s.tally().post("/__admin/edit", {{"count", 1},
                                          {"from", today.addDays(-9).iso()},
                                          {"to", today.addDays(-5).iso()},
                                          {"backdateTo", today.iso()}});
         return "";
       }},
  };
}

struct Row {
  std::string name, faultRun;
  Tally t;
  size_t refused = 0;
  double seconds = 0;
  std::vector<std::string> problems;
};

Row runCase(const Case& k, int index, const Options& opts, Sims& sims, const std::string& work,
            const std::string& from, const std::string& company) {
  auto start = Clock::now();
  Row row{k.name, ""};
  Ctx c{opts, sims, fmt::format("{}/case-{:02d}", work, index), "", {}};
  c.agentDir = c.dir + "/agent";
  fs::create_directories(c.agentDir);
  auto refused = [&] { return cloudActivity(sims).value("refusedUploads", size_t{0}); };
  size_t refusedBefore = 0, strayAfterFault = 0;

  try {
    c.account = newAccount(sims, fmt::format("case{:02d}", index), from, company);
    refusedBefore = refused();
    if (k.prepare) {
      if (std::string p = k.prepare(sims, c); !p.empty()) row.problems.push_back(p);
    }
    k.arm(sims, c);
    AgentRun faulty = c.run(k.moment ? &*k.moment : nullptr);
    row.faultRun = faulty.outcome;
    if (("|" + k.expect + "|").find("|" + faulty.outcome + "|") == std::string::npos) {
      row.problems.push_back(fmt::format("the faulty run ended {} ({}), not {}", faulty.outcome,
                                         faulty.detail, k.expect));
    }
    if (k.moment && !faulty.fired) row.problems.push_back("the fault's moment never came");
    // A run that ended by itself cleans up after itself; a killed one
    // leaves that to the next start.
    if (faulty.outcome != "killed") {
      Tally s = spoolState(c.agentDir);
      strayAfterFault = s.stray;
      if (s.orphans)
        row.problems.push_back(
            fmt::format("{} queued rows without a file after the faulty run", s.orphans));
    }
    if (k.after) {
      if (std::string p = k.after(sims, c); !p.empty()) row.problems.push_back(p);
    }
    sims.clearFaults();
    // A cloud-sim started again counts refusals afresh.
    if (refused() < refusedBefore) refusedBefore = 0;
    AgentRun normal = c.run();
    if (normal.outcome != "done")
      row.problems.push_back(
          fmt::format("the normal run ended {} ({})", normal.outcome, normal.detail));
    // A case may have edited vouchers: the service must hold them as they
    // are now.
    row.t = check(sims.cloud(), c.account, spanVouchers(sims.tally(), from), c.agentDir);
    row.refused = refused() - refusedBefore;
  } catch (const std::exception& e) {
    row.problems.push_back(e.what());
    sims.clearFaults();
  }
  if (k.cleanup) k.cleanup(sims, c);
  row.t.stray += strayAfterFault;
  const Tally& t = row.t;
  if (t.found != t.expected) row.problems.push_back(fmt::format("{} lost", t.expected - t.found));
  if (t.extra) row.problems.push_back(fmt::format("{} not in the span", t.extra));
  if (t.duplicates) row.problems.push_back(fmt::format("{} duplicated", t.duplicates));
  if (t.stray)
    row.problems.push_back(
        fmt::format("{} stray spool files ({} after the faulty run)", t.stray, strayAfterFault));
  if (t.orphans) row.problems.push_back(fmt::format("{} queued rows without a file", t.orphans));
  if (t.queued) row.problems.push_back(fmt::format("{} uploads still queued", t.queued));
  if (row.refused) row.problems.push_back(fmt::format("{} broken uploads sent", row.refused));
  row.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return row;
}

int matrix(const Options& opts) {
  auto start = Clock::now();
  char tmpl[] = "/tmp/fault-matrix-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return std::perror("mkdtemp"), 2;
  std::string work = tmpl;
  int failed = 0;
  {
    Sims sims({opts.days, opts.perDay, work});
    std::string from = Date::today().addDays(-opts.days).iso();
    auto want = spanVouchers(sims.tally(), from);
    std::string company = sims.tally().get("/__admin/state").at("company");
    std::printf(
        "fault matrix: %d days of vouchers (%s to today, %d a day), %zu the service imports\n",
        opts.days + 1, from.c_str(), opts.perDay, want.size());
    std::printf("%-42s %-8s %8s %8s %5s %5s %7s  %s\n", "case", "fault", "expected", "found", "dup",
                "stray", "seconds", "result");
    int index = 0;
    for (const Case& k : cases(company)) {
      ++index;
      if (!opts.only.empty() && k.name != opts.only) continue;
      Row r = runCase(k, index, opts, sims, work, from, company);
      std::string result = "ok";
      if (!r.problems.empty()) {
        ++failed;
        result = "FAIL: " + fmt::format("{}", fmt::join(r.problems, "; "));
      }
      std::printf("%-42s %-8s %8zu %8zu %5zu %5zu %7.1f  %s\n", r.name.c_str(), r.faultRun.c_str(),
                  r.t.expected, r.t.found, r.t.duplicates, r.t.stray, r.seconds, result.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("%d case(s) failed; %.1f s in all; work folder %s\n", failed,
              std::chrono::duration<double>(Clock::now() - start).count(),
              opts.keep || failed ? work.c_str() : "(removed)");
  if (!opts.keep && !failed) fs::remove_all(work);
  return failed ? 1 : 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: fault-matrix [--days N] [--per-day N] [--export-timeout-ms N] "
               "[--run-limit-seconds N] [--only CASE] [--keep]\n");
  return 2;
}

}  // namespace

}  // namespace tavrix::faults

int main(int argc, char** argv) {
  using namespace tavrix::faults;
  if (argc > 1 && std::string(argv[1]) == "--agent") return agentMain(argc, argv);
  Options opts;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--keep") {
      opts.keep = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--days")
      opts.days = std::atoi(v.c_str());
    else if (a == "--per-day")
      opts.perDay = std::atoi(v.c_str());
    else if (a == "--export-timeout-ms")
      opts.exportTimeoutMs = std::atoi(v.c_str());
    else if (a == "--run-limit-seconds")
      opts.runLimitSeconds = std::atoi(v.c_str());
    else if (a == "--only")
      opts.only = v;
    else
      return usage();
  }
  try {
    return matrix(opts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fault-matrix: %s\n", e.what());
    return 2;
  }
}
