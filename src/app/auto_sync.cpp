/*
 * Connects the scheduler to the session, Tally and the engine. On each turn loop ticks the
 * scheduler, which reads its facts through the callbacks set in start and begins runs through
 * startRun. The end of a run comes back through state, which tells the scheduler, calls the hook
 * and wakes the loop to decide again. A saved preference change wakes it too. Start has to come
 * before the scheduler can be used, and stop ends the thread.
 */
#include "app/auto_sync.h"

#include <algorithm>

#include "app/local_db.h"
#include "applog/log.h"

namespace tavrix {

namespace {

// The thread looks at least this often, so a changed clock or a missed
// wake costs no more than this.
constexpr auto kLongestSleep = std::chrono::seconds(60);

}  // namespace

void to_json(json& j, const AutoSyncStatus& v) { j = writeRecord(v); }

AutoSync::AutoSync(Session& session, TallyLink& tally, Duration intervalOverride, bool background)
    : session_(session),
      tally_(tally),
      intervalOverride_(intervalOverride),
      background_(background) {}

// The thread works on this object's members, so it must be joined before they are destroyed.
AutoSync::~AutoSync() { stop(); }

void AutoSync::stop() {
  {
    // Setting the flag under wakeMu_ keeps it from slipping in between the loop's check of its
    // condition and its going to sleep, where the notification would be lost.
    MutexLock lock(wakeMu_);
    stopping_ = true;
  }
  wakeCv_.notifyAll();
  // Not joinable when background_ is off or after an earlier stop, so a second call does nothing
  // here.
  if (thread_.joinable()) thread_.join();
}

sync::AutoSyncSettings AutoSync::settings() {
  store::Preferences p = session_.preferences();
  Duration interval = intervalOverride_ > Duration::zero()
                          ? intervalOverride_
                          : std::chrono::minutes(p.AutoSyncMinutes);
  return {p.AutoSync, interval};
}

AutoSyncStatus AutoSync::status() {
  store::Preferences p = session_.preferences();
  AutoSyncStatus out{p.AutoSync, p.AutoSyncMinutes, "", ""};
  if (!scheduler_ || !p.AutoSync) return out;
  sync::SchedulerStatus st = scheduler_->status();
  if (st.next)
    out.nextRunAt = formatRFC3339Nano(std::chrono::floor<std::chrono::seconds>(*st.next));
  out.paused = st.paused;
  return out;
}

Result<AutoSyncStatus> AutoSync::changePreferences(
    const std::function<void(store::Preferences&)>& change) {
  // Read before the save, because the scheduler compares the old settings with the new ones, say
  // 30 minutes with 60.
  sync::AutoSyncSettings before = settings();
  auto saved = session_.changePreferences([&change](store::Preferences& p) {
    change(p);
    return Status{};
  });
  if (!saved) return fail(saved.error());
  if (scheduler_) scheduler_->settingsChanged(before, settings());
  wake();
  return status();
}

Result<AutoSyncStatus> AutoSync::setEnabled(bool enabled) {
  return changePreferences([enabled](store::Preferences& p) { p.AutoSync = enabled; });
}

Result<AutoSyncStatus> AutoSync::setInterval(int minutes) {
  if (!store::validAutoSyncMinutes(minutes))
    return fail("interval must be 15, 30, 60 or 120 minutes");
  return changePreferences([minutes](store::Preferences& p) { p.AutoSyncMinutes = minutes; });
}

void AutoSync::transfer(const sync::Transfer& t) {
  if (watcher_) watcher_->transfer(t);
}

void AutoSync::jobProgress(const cloudapi::ImportJob& job) {
  if (watcher_) watcher_->jobProgress(job);
}

void AutoSync::state(const sync::SyncState& s) {
  if (watcher_) watcher_->state(s);
  if (!sync::isFinal(s.Phase)) return;
  if (scheduler_) scheduler_->runEnded(s);
  // Copied out so that originMu_ is free again when the hook runs; a hook that starts another run
  // would otherwise block on it.
  RunOrigin origin = RunOrigin::user;
  {
    MutexLock lock(originMu_);
    origin = runOrigin_;
  }
  if (runEndedHook_) runEndedHook_(RunEnd{s, origin});
  wake();
}

Status AutoSync::startRun(RunOrigin origin, const std::function<Status()>& start) {
  // Held across start(): a run that ends on its own thread before start() returns waits in state
  // until the origin is noted. A refused start leaves the origin of the current run as it was.
  MutexLock lock(originMu_);
  Status st = start();
  if (st) runOrigin_ = origin;
  return st;
}

void AutoSync::start(sync::Engine& engine, const std::shared_ptr<store::SyncDB>& db) {
  scheduler_ = std::make_unique<sync::Scheduler>(sync::SchedulerDeps{
      .now = [] { return std::chrono::system_clock::now(); },
      .settings = [this] { return settings(); },
      .signedIn = [this] { return session_.signedIn(); },
      .running = [&engine] { return engine.running(); },
      .pendingUploads = [this, db] { return pendingUploadCount(db, session_.orgID()).value_or(0); },
      .tallyCompany = [this]() -> Result<std::string> {
        tally::HandshakeResult hs = tally_.handshake();
        if (hs.status != tally::StatusConnected) return fail(hs.detail);
        return hs.company;
      },
      .resolveCompany = [this]() -> Result<std::string> {
        auto r = session_.resolveCompany(tally_.handshake());
        if (!r) return fail(r.error());
        return r->CompanyID;
      },
      .alterCounter = [this](const std::string& company) -> Result<int64_t> {
        auto client = tally_.client();
        MutexLock hold(tally_.tallyMutex());
        return client->VoucherAlterCounter(Context::background(), company);
      },
      .startRun =
          [this, &engine](const std::string& companyId) {
            return startRun(RunOrigin::automatic,
                            [&] { return engine.StartDayBookSync(companyId, "", ""); });
          },
      .startDrain =
          [this, &engine] {
            return startRun(RunOrigin::retry, [&] { return engine.StartQueueDrain(); });
          },
  });
  // Comes last because loop uses scheduler_ without a null check.
  if (background_) thread_ = std::thread([this] { loop(); });
}

void AutoSync::wake() {
  {
    MutexLock lock(wakeMu_);
    woken_ = true;
  }
  wakeCv_.notifyAll();
}

void AutoSync::loop() {
  for (;;) {
    {
      MutexLock lock(wakeMu_);
      if (stopping_) return;
    }
    scheduler_->tick();
    // With the next look an hour away the thread still wakes after 60 seconds, ticks and sleeps
    // again.
    auto until = std::min(scheduler_->nextWake(), std::chrono::system_clock::now() + kLongestSleep);
    MutexLock lock(wakeMu_);
    // A wake that arrived during the tick has left woken_ set, so the wait returns at once instead
    // of losing it.
    wakeCv_.waitUntil(lock, until, [this]() REQUIRES(wakeMu_) { return woken_ || stopping_; });
    woken_ = false;
  }
}

}  // namespace tavrix
