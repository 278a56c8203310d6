// AutoSync: automatic sync and the retry of queued uploads. It owns the
// scheduler and the thread that ticks it, notes who started each run, and
// hears the engine: it passes every event on to the watcher (the page, or
// --sync-once's progress) and then hands a run's end to the scheduler and
// the end-of-run hook.
//
// Thread safety: every method may be called from any thread once start has
// run; onRunEnded is set before start. originMu_ is held from a run's start
// until its origin is noted, and while its end reads it, so an end is
// never matched with the wrong start; wakeMu_ guards the wake-up and stop
// flags.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/run_notice.h"
#include "app/services/session.h"
#include "app/services/tally_link.h"
#include "app/sync/engine.h"
#include "app/sync/events.h"
#include "app/sync/scheduler.h"
#include "base/fields.h"
#include "base/json.h"
#include "base/mutex.h"
#include "store/db/sync_db.h"

namespace tavrix {

// Automatic sync as the page shows it: the preference, when it looks next
// (RFC 3339; empty while off) and why it cannot run now (empty when it can).
struct AutoSyncStatus {
  bool enabled = false;
  int intervalMinutes = 0;
  std::string nextRunAt;
  std::string paused;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("enabled", r.enabled);
    v("intervalMinutes", r.intervalMinutes);
    v("nextRunAt", r.nextRunAt);
    v("paused", r.paused);
  }
};
void to_json(json& j, const AutoSyncStatus& v);

class AutoSync : public sync::RunEvents {
 public:
  // intervalOverride: for tests, replaces the preference's interval when
  // positive. background off: no thread (a process that makes one run).
  AutoSync(Session& session, TallyLink& tally, Duration intervalOverride, bool background);
  ~AutoSync() override;
  AutoSync(const AutoSync&) = delete;
  AutoSync& operator=(const AutoSync&) = delete;

  // Builds the scheduler over engine and starts the thread.
  void start(sync::Engine& engine, const std::shared_ptr<store::SyncDB>& db);
  // Stops and joins the thread; runs already started go on.
  void stop();

  // The preference lives in preferences.json; a change that cannot be
  // written changes nothing. setInterval refuses anything but 15, 30, 60
  // or 120 minutes.
  AutoSyncStatus status();
  Result<AutoSyncStatus> setEnabled(bool enabled);
  Result<AutoSyncStatus> setInterval(int minutes);

  // Starts a run with start() and notes who asked for it.
  Status startRun(RunOrigin origin, const std::function<Status()>& start);
  // The engine's events: each goes to the watcher first; a final state
  // then goes to the scheduler and the hook.
  void state(const sync::SyncState& s) override;
  void transfer(const sync::Transfer& t) override;
  void jobProgress(const cloudapi::ImportJob& job) override;
  // Who else hears the engine; null: nobody. Set before start.
  void watch(std::shared_ptr<sync::RunEvents> watcher) { watcher_ = std::move(watcher); }
  // Called with every final state of a run and who started it, on the
  // run's thread. Set before start.
  void onRunEnded(std::function<void(const RunEnd&)> fn) { runEndedHook_ = std::move(fn); }

 private:
  sync::AutoSyncSettings settings();
  Result<AutoSyncStatus> changePreferences(const std::function<void(store::Preferences&)>& change);
  // Ticks the scheduler when it has something to decide, until stopped.
  void loop();
  void wake();

  Session& session_;
  TallyLink& tally_;
  Duration intervalOverride_;
  bool background_;
  std::function<void(const RunEnd&)> runEndedHook_;  // set before start
  std::shared_ptr<sync::RunEvents> watcher_;         // set before start
  std::unique_ptr<sync::Scheduler> scheduler_;       // set once by start
  Mutex originMu_;
  RunOrigin runOrigin_ GUARDED_BY(originMu_) = RunOrigin::user;
  // A flag of its own rather than a jthread's stop token: waiting on a
  // stop token registers a stop callback, whose removal can miss its
  // wake-up in mingw's libstdc++ and hang the join for good.
  Mutex wakeMu_;
  CondVar wakeCv_;
  bool woken_ GUARDED_BY(wakeMu_) = false;
  bool stopping_ GUARDED_BY(wakeMu_) = false;
  std::thread thread_;
};

}  // namespace tavrix
