// Automatic sync and the retry of queued uploads.
//
// Each tick() decides whether to start work now: an ordinary Day Book run
// when automatic sync is on and its wait has passed since the last run
// ended, or a drain of the upload queue when uploads wait, whether or not
// automatic sync is on. Before an automatic run it asks Tally for the
// company's voucher alteration counter and skips the run when the counter
// is the one the last successful automatic run started from and nothing is
// queued. Work the scheduler started that fails doubles the wait (at most
// kMaxBackoff); a run that ends "done" resets it. It never waits itself:
// the caller ticks at nextWake() or earlier, on any clock it hands in.
//
// Thread safety: tick() from one thread at a time; runEnded(), status(),
// nextWake() and settingsChanged() from any thread. No lock is held while
// a dependency is called.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/sync/state.h"
#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/timefmt.h"

namespace tavrix::sync {

inline constexpr Duration kMaxBackoff = std::chrono::hours(4);
// How soon to look again while paused (Tally closed, signed out, a run
// going); never later than the interval.
inline constexpr Duration kPausedRecheck = std::chrono::minutes(1);

struct AutoSyncSettings {
  bool enabled = false;
  Duration interval = std::chrono::minutes(30);
};

struct SchedulerDeps {
  std::function<SysTime()> now;
  std::function<AutoSyncSettings()> settings;
  // Signed in with an organisation known.
  std::function<bool()> signedIn;
  std::function<bool()> running;
  std::function<int64_t()> pendingUploads;
  // The company open in Tally, or the sentence why there is none.
  std::function<Result<std::string>()> tallyCompany;
  // The server company linked to it.
  std::function<Result<std::string>()> resolveCompany;
  std::function<Result<int64_t>(const std::string& tallyCompany)> alterCounter;
  std::function<Status(const std::string& companyId)> startRun;
  std::function<Status()> startDrain;
};

struct SchedulerStatus {
  std::optional<SysTime> next;  // when automatic sync looks next
  std::string paused;           // why it cannot run now; empty otherwise
};

class Scheduler {
 public:
  explicit Scheduler(SchedulerDeps deps);

  void tick();
  // Every final state of any run ("done" or "error") comes here.
  void runEnded(const SyncState& final);
  // Switching automatic sync on starts its wait afresh.
  void settingsChanged(const AutoSyncSettings& before, const AutoSyncSettings& after);

  SchedulerStatus status();
  // When tick has something to decide next.
  SysTime nextWake();

 private:
  struct Own {
    bool drain = false;
    std::string companyId;
    std::optional<int64_t> counter;
  };

  Duration wait(const AutoSyncSettings& s) const REQUIRES(mu_);
  void pause(SysTime now, const AutoSyncSettings& s, std::string why);
  void start(SysTime now, const AutoSyncSettings& s, Own own, const std::function<Status()>& fn);

  SchedulerDeps deps_;
  Mutex mu_;
  SysTime base_ GUARDED_BY(mu_);                      // when the current wait began
  int failures_ GUARDED_BY(mu_) = 0;                  // of the scheduler's own work, in a row
  std::optional<SysTime> recheckAt_ GUARDED_BY(mu_);  // set while paused
  std::string paused_ GUARDED_BY(mu_);
  std::optional<Own> own_ GUARDED_BY(mu_);  // the scheduler's work in progress
  std::map<std::string, int64_t> synced_
      GUARDED_BY(mu_);  // company -> counter its last good run started from
};

}  // namespace tavrix::sync
