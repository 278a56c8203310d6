/*
 * Runs one sync from the command line and turns its outcome into an exit status. runSyncOnce
 * blocks the stop signals, claims the configuration folder and builds the Progress and the App;
 * syncOnce then checks the session, finds the linked company, starts the run and blocks until it
 * ends. The run's threads feed Progress, whose mutex guards the line on screen and the final
 * state, and the first final state wakes the waiting main thread. The stop watcher shares two
 * atomics with that thread, started and stops, which decide whether a signal cancels the run or
 * ends the process.
 */
#include "main/sync_once.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "app/shell_services.h"
#include "app/sync/events.h"
#include "base/mutex.h"
#include "cloudapi/client.h"
#include "main/entry.h"
#include "main/stop_requests.h"

namespace tavrix {

namespace {

// Cells between the brackets of bar(), so one cell is a little over 4 percent.
constexpr int kBarWidth = 24;

// s with a full stop, so every reason reads as one sentence.
std::string sentence(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  // An empty reason stays empty, and text already ending in a question or exclamation mark keeps
  // it.
  if (!s.empty() && s.back() != '.' && s.back() != '?' && s.back() != '!') s += '.';
  return s;
}

std::string phaseLabel(sync::Phase phase) {
  switch (phase) {
    case sync::Phase::initializing: return "Starting";
    case sync::Phase::exporting: return "Reading vouchers from Tally";
    case sync::Phase::uploading: return "Uploading to Tavrix";
    case sync::Phase::importing: return "Importing on the server";
    case sync::Phase::skippedUnchanged: return "Unchanged since the last upload";
    // A phase without wording of its own here still shows, under its plain name.
    default: return std::string(sync::nameOf(phase));
  }
}

// The pass decides before the dates do. An empty result means there is no range to show, and
// state() then leaves out the separator too.
std::string rangeText(const sync::SyncState& s) {
  if (s.Pass == sync::Pass::sweep) return "backdated edits";
  if (s.Pass == sync::Pass::receivables) return "receivables";
  const std::string& from = s.FromDate;
  const std::string& to = s.ToDate;
  if (from.empty()) return "";
  // Equal dates, or a start with no end, give the single date; otherwise both are joined with
  // "to".
  return from == to || to.empty() ? from : from + " to " + to;
}

// Steps are 1024, and megabytes are the largest unit: 1536 gives "1.5 KB", 5242880 gives "5.0 MB".
std::string bytesText(int64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  if (n < int64_t{1024} * 1024) return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024);
  return fmt::format("{:.1f} MB", static_cast<double>(n) / (1024.0 * 1024.0));
}

// A total of zero or less draws an empty bar. The clamp keeps both string lengths from going
// negative when done exceeds total. Both figures round down: 5 of 8 is 0.625, so 15 of 24 cells
// and 62%.
std::string bar(int64_t done, int64_t total) {
  double f = total > 0
                 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0)
                 : 0.0;
  int filled = static_cast<int>(f * kBarWidth);
  return fmt::format("[{}{}] {:3d}%", std::string(filled, '#'),
                     std::string(kBarWidth - filled, '-'), static_cast<int>(f * 100));
}

std::string plural(int64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Turns a run's events into terminal output and hands over the final
// state. Events arrive on the run's threads. There is no page: the shell's
// own events go nowhere.
class Progress : public ShellServices, public sync::RunEvents {
 public:
  explicit Progress(bool terminal) : terminal_(terminal) {}

  void emit(const std::string& /*name*/, const json& /*payload*/) override {}
  void state(const sync::SyncState& s) override {
    MutexLock lock(mu_);
    // The first final state closes the output: later events are dropped, so none can write over
    // the summary.
    if (final_) return;
    if (sync::isFinal(s.Phase)) {
      final_ = s;
      cv_.notifyAll();
      return;
    }
    std::string range = rangeText(s);
    std::string line = phaseLabel(s.Phase) + (range.empty() ? "" : " \u00b7 " + range);
    // Repeated states for the same step and range print nothing, which keeps redirected output to
    // one line per step.
    if (line == line_) return;
    // Moves off the finished step, so that it stays on screen and redraw() starts on a fresh line.
    if (terminal_ && !line_.empty()) std::fputs("\n", stdout);
    line_ = line;
    // The previous step's bar must not appear beside the new label.
    detail_.clear();
    if (terminal_) {
      redraw();
    } else {
      fmt::print("{}\n", line_);
      std::fflush(stdout);
    }
  }
  void transfer(const sync::Transfer& t) override {
    MutexLock lock(mu_);
    if (final_ || !terminal_) return;
    // Without a known total there is no share to draw, so the bytes moved so far stand alone.
    detail_ = t.totalBytes > 0 ? bar(t.bytes, t.totalBytes) + " " + bytesText(t.totalBytes)
                               : bytesText(t.bytes);
    redraw();
  }
  void jobProgress(const cloudapi::ImportJob& job) override {
    MutexLock lock(mu_);
    if (final_ || !terminal_) return;
    // Until the server has counted the vouchers, the detail stays as it was. The number after the
    // bar is the total, not how many are processed.
    if (job.TotalParsed > 0)
      detail_ = bar(job.Processed, job.TotalParsed) + " " +
                plural(job.TotalParsed, "voucher", "vouchers");
    redraw();
  }
  Result<std::string> saveFileDialog(const std::string& /*title*/,
                                     const std::string& /*suggestedName*/) override {
    return fail("no window to ask where to save");
  }
  void openURL(const std::string& /*url*/) override {}
  void quit() override {}

  sync::SyncState awaitFinal() {
    MutexLock lock(mu_);
    // The wait gives up mu_ so that state() can get in. The condition is tested first, so a run
    // that ended before this call returns at once.
    cv_.wait(lock, [this]() REQUIRES(mu_) { return final_.has_value(); });
    // The redrawn line has no newline yet; without this one the summary would be stuck to its end.
    if (terminal_ && !line_.empty()) std::fputs("\n", stdout);
    std::fflush(stdout);
    return *final_;
  }

 private:
  // Terminal only.
  void redraw() REQUIRES(mu_) {
    // Transfer or job events may come before the first state has set a label.
    if (line_.empty()) return;
    // Returns to the first column and erases to the end of the line, so a shorter text leaves
    // nothing of a longer one behind.
    fmt::print("\r\033[K{}{}{}", line_, detail_.empty() ? "" : "  ", detail_);
    std::fflush(stdout);
  }

  const bool terminal_;
  Mutex mu_;
  CondVar cv_;
  std::string line_ GUARDED_BY(mu_);    // the step being shown
  std::string detail_ GUARDED_BY(mu_);  // its bar or byte count
  std::optional<sync::SyncState> final_ GUARDED_BY(mu_);
};

std::string summary(const sync::SyncState& s, std::chrono::steady_clock::duration took) {
  const sync::SyncTotals& t = s.Totals;
  // Seconds are cut, not rounded: 59.9 shows as 59. The parts added below appear when their count
  // is above zero.
  std::string out = fmt::format("Done in {}s: {} created, {} updated \u00b7 {}, {} unchanged",
                                std::chrono::duration_cast<std::chrono::seconds>(took).count(),
                                plural(t.Created, "voucher", "vouchers"), t.Updated,
                                plural(t.ChunksUploaded, "upload", "uploads"), t.ChunksSkipped);
  if (t.ChunksQueued > 0) out += fmt::format(" \u00b7 {} queued for the next run", t.ChunksQueued);
  if (t.SkippedNoParty > 0)
    out += fmt::format(" \u00b7 {} skipped for a missing party (see Imports)", t.SkippedNoParty);
  if (t.ChunksTooLarge > 0)
    out += fmt::format(" \u00b7 {} too large to upload", plural(t.ChunksTooLarge, "day", "days"));
  return out;
}

// Prints the reason and hands back the status, so callers can return it directly.
int cannotStart(const std::string& reason) {
  fmt::print(stderr, "{}\n", sentence(reason));
  return kSyncOnceCannotStart;
}

// The server company already linked to the company open in Tally; never
// creates one, unlike the window's first look.
int resolveLinked(App& app, std::string& companyId) {
  tally::HandshakeResult hs = app.CheckTallyConnection();
  // Tested before the general check below, which would report this as Tally being unreachable.
  if (hs.status == tally::StatusNoCompany)
    return cannotStart("No company is open in Tally; open one, then run this again");
  // Connected but without a company name is refused as well, since there would be nothing to
  // match.
  if (hs.status != tally::StatusConnected || hs.company.empty()) {
    return cannotStart(
        fmt::format("Tally cannot be reached ({}); start Tally with its HTTP server on, then "
                    "run this again",
                    hs.detail.empty() ? hs.status : hs.detail));
  }
  auto list = app.ListServerCompanies();
  if (!list) return cannotStart("Cannot list the companies on Tavrix: " + list.error().text());
  auto match = cloudapi::matchServerCompany(*list, hs.company);
  // Two layers: an error from the matching itself, then a successful match that found no company.
  if (!match) return cannotStart(match.error().text());
  if (!*match) {
    return cannotStart(
        fmt::format("The Tally company \"{}\" is not linked to Tavrix yet; open the agent's window "
                    "once to link it",
                    hs.company));
  }
  companyId = (*match)->ID;
  return kSyncOnceDone;
}

// The run itself, once the process is set up; `started` tells the stop
// watcher whether there is a run to cancel.
int syncOnce(App& app, const std::shared_ptr<Progress>& progress, std::atomic<bool>& started,
             const std::atomic<int>& stops) {
  app.startup(progress.get(), progress);
  auto auth = app.GetAuthStatus();
  if (!auth) {
    std::string url = app.GetServerURL().value_or("the server");
    return cannotStart(fmt::format("Cannot reach Tavrix at {} to check the session ({})", url,
                                   auth.error().text()));
  }
  if (!auth->SignedIn)
    return cannotStart("Not signed in: sign in once in the agent's window, then run this again");

  std::string companyId;
  if (int code = resolveLinked(app, companyId); code != kSyncOnceDone) return code;

  auto began = std::chrono::steady_clock::now();
  // Set before the start, not after: a signal during StartDayBookSync is then counted in stops and
  // cancelled just below, where otherwise it would end the process at once.
  started = true;
  if (auto st = app.StartDayBookSync(companyId, "", ""); !st)
    return cannotStart("Cannot start the sync: " + st.error().text());
  // A stop that came while the run was being started.
  if (stops.load() > 0) (void)app.CancelSync();

  sync::SyncState final = progress->awaitFinal();
  if (final.Phase == sync::Phase::done) {
    fmt::print("{}\n", summary(final, std::chrono::steady_clock::now() - began));
    std::fflush(stdout);
    return kSyncOnceDone;
  }
  const std::string& detail = final.Detail;
  std::string why = detail.empty() ? "Sync failed" : "Sync failed: " + detail;
  // A cancelled run is recognised by this exact text and is not called a failure, though the exit
  // status is the same.
  if (detail == "Sync cancelled") why = detail;
  // sentence() closes the first reason before the second is added, so the two do not run together.
  if (final.Queued) why = sentence(why) + " The uploads are queued and go out with the next run";
  fmt::print(stderr, "{}\n", sentence(why));
  return kSyncOnceFailed;
}

}  // namespace

int runSyncOnce() {
  // First, so that no thread the process starts receives them.
  StopRequests stopRequests;
  // Declared before app and so released after it: the folder stays claimed until the run has been
  // joined.
  FolderClaim claim = claimConfigFolder();
  if (claim.busy) {
    return cannotStart(fmt::format(
        "Another Tavrix Sync Agent is using {}; close it or wait for its sync, then run this again",
        claim.folder));
  }

  // Log records go to the file only: standard error is for the reason.
  ProcessLog logging(/*toStderr=*/false);
  // Outlives app for the same reason, as startup is also given a plain pointer to it.
  auto progress = std::make_shared<Progress>(isatty(STDOUT_FILENO) == 1);
  App::Options opts;
  opts.background = false;
  App app(std::move(opts));

  std::atomic<bool> started{false};
  std::atomic<int> stops{0};
  stopRequests.watch([&] {
    // A first signal with no run started exits here. With a run started, the first sees 0 and goes
    // on to cancel; the second sees 1 and exits. _Exit runs no destructors, so it does not wait
    // for the run.
    if (stops.fetch_add(1) > 0 || !started.load()) std::_Exit(kSyncOnceFailed);
    std::fputs("\nCancelling\u2026 (again to stop at once)\n", stderr);
    (void)app.CancelSync();  // a run that has just ended has nothing to cancel
  });
  int code = syncOnce(app, progress, started, stops);
  // Then app goes, joining its run: nothing of the run is left when main
  // returns and the process's static objects go.
  stopRequests.stopWatching();
  // The watcher has ended by now, so its callback cannot reach app during destruction. Left to its
  // own destructor, stopRequests would go last, after app.
  return code;
}

}  // namespace tavrix
