/*
 * Turns ticks into runs or queue drains through the functions in deps_. The next look is due at
 * recheckAt_ while that is set, otherwise at base_ plus a wait that grows with failures_. tick()
 * passes its checks in order and ends in pause(), in a failure with a longer wait, in a skip, or
 * in start(); runEnded() later closes the work and restarts the wait. Dependencies are called
 * outside mu_, so state can change between two locked blocks.
 */
#include "app/sync/scheduler.h"

#include <algorithm>

#include "applog/log.h"

namespace tavrix::sync {

Scheduler::Scheduler(SchedulerDeps deps) : deps_(std::move(deps)), base_(deps_.now()) {}

Duration Scheduler::wait(const AutoSyncSettings& s) const {
  Duration w = s.interval;
  // With a 45 minute interval, one to three failures give 90, 180 and 240 minutes, the last cut
  // from 360. Stopping at the cap also keeps a long row of failures from overflowing the duration.
  // An interval above four hours is used unchanged.
  for (int i = 0; i < failures_ && w < kMaxBackoff; ++i) w *= 2;
  return std::min(w, std::max(kMaxBackoff, s.interval));
}

SysTime Scheduler::nextWake() {
  AutoSyncSettings s = deps_.settings();
  MutexLock lock(mu_);
  return recheckAt_ ? *recheckAt_ : base_ + wait(s);
}

SchedulerStatus Scheduler::status() {
  AutoSyncSettings s = deps_.settings();
  MutexLock lock(mu_);
  if (!s.enabled) return {};
  return {recheckAt_ ? *recheckAt_ : base_ + wait(s), paused_};
}

void Scheduler::settingsChanged(const AutoSyncSettings& before, const AutoSyncSettings& after) {
  MutexLock lock(mu_);
  if (after.enabled && !before.enabled) {
    base_ = deps_.now();
    failures_ = 0;
    recheckAt_.reset();
    paused_.clear();
  }
}

void Scheduler::pause(SysTime now, const AutoSyncSettings& s, std::string why) {
  MutexLock lock(mu_);
  // Logged only when the reason changes, or each recheck would repeat the line.
  if (why != paused_ && !why.empty()) applog::logf("auto-sync: paused: {}", why);
  paused_ = std::move(why);
  recheckAt_ = now + std::min<Duration>(kPausedRecheck, s.interval);
}

void Scheduler::start(SysTime now, const AutoSyncSettings& s, Own own,
                      const std::function<Status()>& fn) {
  // Read before own is moved away; own_ cannot serve for the log line below, as runEnded() may
  // have cleared it by then.
  bool drain = own.drain;
  {
    MutexLock lock(mu_);
    // Set before fn() runs, because the work may end on another thread before fn() returns, and
    // runEnded() needs to find it.
    own_ = std::move(own);
    paused_.clear();
  }
  Status st = fn();
  if (st) {
    applog::logf("auto-sync: {}", drain ? "sending queued uploads" : "starting a sync");
    return;
  }
  // The user's run took the slot first: its end restarts the wait.
  if (deps_.running()) return pause(now, s, "");
  MutexLock lock(mu_);
  own_.reset();
  failures_++;
  base_ = now;
  paused_ = st.error().text();
  applog::logf("auto-sync: {}", paused_);
}

void Scheduler::tick() {
  SysTime now = deps_.now();
  AutoSyncSettings s = deps_.settings();
  int64_t pending = deps_.pendingUploads();
  {
    MutexLock lock(mu_);
    // Queued uploads keep the tick going even with automatic sync off.
    if (!s.enabled && pending == 0) {
      recheckAt_.reset();
      paused_.clear();
      return;
    }
    if (now < (recheckAt_ ? *recheckAt_ : base_ + wait(s))) return;
    recheckAt_.reset();
  }
  if (deps_.running()) return pause(now, s, "");
  if (!deps_.signedIn()) return pause(now, s, "Sign in to sync");

  if (s.enabled) {
    auto company = deps_.tallyCompany();
    // With uploads waiting, a missing company does not pause: control falls through to the drain
    // at the end.
    if (!company && pending == 0) return pause(now, s, company.error().text());
    if (company) {
      auto id = deps_.resolveCompany();
      // Counted as a failure, so the next look waits the longer time instead of the short recheck
      // of a pause.
      if (!id) {
        MutexLock lock(mu_);
        failures_++;
        base_ = now;
        paused_ = id.error().text();
        return;
      }
      std::optional<int64_t> counter;
      // An unreadable counter does not stop the run; it only rules out the skip below and leaves
      // nothing to record at the end.
      if (auto c = deps_.alterCounter(*company)) counter = *c;
      {
        MutexLock lock(mu_);
        auto last = synced_.find(*id);
        if (pending == 0 && counter && last != synced_.end() && last->second == *counter) {
          base_ = now;
          failures_ = 0;
          paused_.clear();
          return;
        }
      }
      std::string companyId = *id;
      start(now, s, Own{false, companyId, counter}, [&] { return deps_.startRun(companyId); });
      return;
    }
  }
  start(now, s, Own{true, "", std::nullopt}, [&] { return deps_.startDrain(); });
}

void Scheduler::runEnded(const SyncState& final) {
  SysTime now = deps_.now();
  MutexLock lock(mu_);
  base_ = now;
  recheckAt_.reset();
  bool ok = final.Phase == Phase::done;
  if (own_) {
    // Stores the counter read before the run, not a newer one. If it was 500 and an edit during
    // the run made it 501, the next tick sees a difference and runs again.
    if (ok && !own_->drain && own_->counter) synced_[own_->companyId] = *own_->counter;
    own_.reset();
    if (!ok) {
      failures_++;
      return;
    }
  }
  if (ok) failures_ = 0;
}

}  // namespace tavrix::sync
