#include "main/sync_once.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "app/shell_services.h"
#include "base/mutex.h"
#include "cloudapi/client.h"
#include "main/entry.h"
#include "main/stop_requests.h"

namespace tavrix {

namespace {

constexpr int kBarWidth = 24;

// s with a full stop, so every reason reads as one sentence.
std::string sentence(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  if (!s.empty() && s.back() != '.' && s.back() != '?' && s.back() != '!') s += '.';
  return s;
}

std::string phaseLabel(const std::string& phase) {
  if (phase == "initializing") return "Starting";
  if (phase == "exporting") return "Reading vouchers from Tally";
  if (phase == "uploading") return "Uploading to Tavrix";
  if (phase == "importing") return "Importing on the server";
  if (phase == "skipped-unchanged") return "Unchanged since the last upload";
  return phase;
}

std::string rangeText(const json& s) {
  std::string pass = s.value("pass", "");
  if (pass == "sweep") return "backdated edits";
  if (pass == "receivables") return "receivables";
  std::string from = s.value("fromDate", "");
  std::string to = s.value("toDate", "");
  if (from.empty()) return "";
  return from == to || to.empty() ? from : from + " to " + to;
}

std::string bytesText(int64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  if (n < int64_t{1024} * 1024) return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024);
  return fmt::format("{:.1f} MB", static_cast<double>(n) / (1024.0 * 1024.0));
}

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

// Turns the core's events into terminal output and hands over the final
// state. Events arrive on the run's threads.
class Progress : public ShellServices {
 public:
  explicit Progress(bool terminal) : terminal_(terminal) {}

  void emit(const std::string& name, const json& payload) override {
    MutexLock lock(mu_);
    if (final_) return;
    if (name == "sync:state") {
      state(payload);
    } else if (name == "sync:transfer" && terminal_) {
      int64_t bytes = payload.value("bytes", int64_t{0});
      int64_t total = payload.value("totalBytes", int64_t{0});
      detail_ = total > 0 ? bar(bytes, total) + " " + bytesText(total) : bytesText(bytes);
      redraw();
    } else if (name == "sync:job-progress" && terminal_) {
      int64_t done = payload.value("processed", int64_t{0});
      int64_t total = payload.value("totalParsed", int64_t{0});
      if (total > 0) detail_ = bar(done, total) + " " + plural(total, "voucher", "vouchers");
      redraw();
    }
  }
  Result<std::string> saveFileDialog(const std::string& /*title*/,
                                     const std::string& /*suggestedName*/) override {
    return fail("no window to ask where to save");
  }
  void openURL(const std::string& /*url*/) override {}
  void quit() override {}

  json awaitFinal() {
    MutexLock lock(mu_);
    cv_.wait(lock, [this]() REQUIRES(mu_) { return final_.has_value(); });
    if (terminal_ && !line_.empty()) std::fputs("\n", stdout);
    std::fflush(stdout);
    return *final_;
  }

 private:
  void state(const json& s) REQUIRES(mu_) {
    std::string phase = s.value("phase", "");
    if (phase == "done" || phase == "error") {
      final_ = s;
      cv_.notifyAll();
      return;
    }
    std::string range = rangeText(s);
    std::string line = phaseLabel(phase) + (range.empty() ? "" : " \u00b7 " + range);
    if (line == line_) return;
    if (terminal_ && !line_.empty()) std::fputs("\n", stdout);
    line_ = line;
    detail_.clear();
    if (terminal_) {
      redraw();
    } else {
      fmt::print("{}\n", line_);
      std::fflush(stdout);
    }
  }
  // Terminal only.
  void redraw() REQUIRES(mu_) {
    if (line_.empty()) return;
    fmt::print("\r\033[K{}{}{}", line_, detail_.empty() ? "" : "  ", detail_);
    std::fflush(stdout);
  }

  const bool terminal_;
  Mutex mu_;
  CondVar cv_;
  std::string line_ GUARDED_BY(mu_);    // the step being shown
  std::string detail_ GUARDED_BY(mu_);  // its bar or byte count
  std::optional<json> final_ GUARDED_BY(mu_);
};

std::string summary(const json& s, std::chrono::steady_clock::duration took) {
  json t = s.value("totals", json::object());
  auto n = [&t](const char* key) { return t.value(key, int64_t{0}); };
  std::string out =
      fmt::format("Done in {}s: {} created, {} updated \u00b7 {}, {} unchanged",
                  std::chrono::duration_cast<std::chrono::seconds>(took).count(),
                  plural(n("created"), "voucher", "vouchers"), n("updated"),
                  plural(n("chunksUploaded"), "upload", "uploads"), n("chunksSkipped"));
  if (n("chunksQueued") > 0)
    out += fmt::format(" \u00b7 {} queued for the next run", n("chunksQueued"));
  if (n("skippedNoParty") > 0)
    out += fmt::format(" \u00b7 {} skipped for a missing party (see Imports)", n("skippedNoParty"));
  if (n("chunksTooLarge") > 0)
    out +=
        fmt::format(" \u00b7 {} too large to upload", plural(n("chunksTooLarge"), "day", "days"));
  return out;
}

int cannotStart(const std::string& reason) {
  fmt::print(stderr, "{}\n", sentence(reason));
  return kSyncOnceCannotStart;
}

// The server company already linked to the company open in Tally; never
// creates one, unlike the window's first look.
int resolveLinked(App& app, std::string& companyId) {
  tally::HandshakeResult hs = app.CheckTallyConnection();
  if (hs.status == tally::StatusNoCompany)
    return cannotStart("No company is open in Tally; open one, then run this again");
  if (hs.status != tally::StatusConnected || hs.company.empty()) {
    return cannotStart(
        fmt::format("Tally cannot be reached ({}); start Tally with its HTTP server on, then "
                    "run this again",
                    hs.detail.empty() ? hs.status : hs.detail));
  }
  auto list = app.ListServerCompanies();
  if (!list) return cannotStart("Cannot list the companies on Tavrix: " + list.error().text());
  auto match = cloudapi::matchServerCompany(*list, hs.company);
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
int syncOnce(App& app, Progress& progress, std::atomic<bool>& started,
             const std::atomic<int>& stops) {
  app.startup(&progress);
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
  started = true;
  if (auto st = app.StartDayBookSync(companyId, "", ""); !st)
    return cannotStart("Cannot start the sync: " + st.error().text());
  // A stop that came while the run was being started.
  if (stops.load() > 0) (void)app.CancelSync();

  json final = progress.awaitFinal();
  if (final.value("phase", "") == "done") {
    fmt::print("{}\n", summary(final, std::chrono::steady_clock::now() - began));
    std::fflush(stdout);
    return kSyncOnceDone;
  }
  std::string detail = final.value("detail", "");
  std::string why = detail.empty() ? "Sync failed" : "Sync failed: " + detail;
  if (detail == "Sync cancelled") why = detail;
  if (final.value("queued", false))
    why = sentence(why) + " The uploads are queued and go out with the next run";
  fmt::print(stderr, "{}\n", sentence(why));
  return kSyncOnceFailed;
}

}  // namespace

int runSyncOnce() {
  // First, so that no thread the process starts receives them.
  StopRequests stopRequests;
  FolderClaim claim = claimConfigFolder();
  if (claim.busy) {
    return cannotStart(fmt::format(
        "Another Tavrix Sync Agent is using {}; close it or wait for its sync, then run this again",
        claim.folder));
  }

  // Log records go to the file only: standard error is for the reason.
  ProcessLog logging(/*toStderr=*/false);
  Progress progress(isatty(STDOUT_FILENO) == 1);
  App::Options opts;
  opts.background = false;
  App app(std::move(opts));

  std::atomic<bool> started{false};
  std::atomic<int> stops{0};
  stopRequests.watch([&] {
    if (stops.fetch_add(1) > 0 || !started.load()) std::_Exit(kSyncOnceFailed);
    std::fputs("\nCancelling\u2026 (again to stop at once)\n", stderr);
    (void)app.CancelSync();  // a run that has just ended has nothing to cancel
  });
  int code = syncOnce(app, progress, started, stops);
  // Then app goes, joining its run: nothing of the run is left when main
  // returns and the process's static objects go.
  stopRequests.stopWatching();
  return code;
}

}  // namespace tavrix
