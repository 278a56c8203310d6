// Automatic sync and the retry of queued uploads: the preference, the
// scheduler's view of App, and the thread that ticks it.
#include <algorithm>

#include "app/app.h"
#include "applog/log.h"

namespace tavrix {

namespace {

// The thread looks at least this often, so a changed clock or a missed
// wake costs no more than this.
constexpr auto kLongestSleep = std::chrono::seconds(60);

}  // namespace

void to_json(json& j, const AutoSyncStatus& v) { j = writeRecord(v); }

store::Preferences App::preferences() {
  std::lock_guard lock(mu);
  return prefs;
}

std::string App::configFolder() {
  std::lock_guard lock(mu);
  return configDir;
}

void App::onRunEnded(std::function<void(const RunEnd&)> fn) { runEndedHook = std::move(fn); }

sync::AutoSyncSettings App::autoSyncSettings() {
  std::lock_guard lock(mu);
  Duration interval = autoSyncIntervalOverride > Duration::zero()
                          ? autoSyncIntervalOverride
                          : std::chrono::minutes(prefs.AutoSyncMinutes);
  return {prefs.AutoSync, interval};
}

AutoSyncStatus App::GetAutoSync() {
  store::Preferences p = preferences();
  AutoSyncStatus out{p.AutoSync, p.AutoSyncMinutes, "", ""};
  if (!scheduler || !p.AutoSync) return out;
  sync::SchedulerStatus st = scheduler->status();
  if (st.next)
    out.nextRunAt = formatRFC3339Nano(std::chrono::floor<std::chrono::seconds>(*st.next));
  out.paused = st.paused;
  return out;
}

Result<AutoSyncStatus> App::changePreferences(
    const std::function<void(store::Preferences&)>& change) {
  sync::AutoSyncSettings before = autoSyncSettings();
  {
    std::lock_guard lock(mu);
    if (auto st = requireStarted(); !st) return fail(st.error());
    store::Preferences next = prefs;
    change(next);
    if (auto st = store::SavePreferences(configDir, next); !st) return fail(st.error());
    prefs = next;
  }
  if (scheduler) scheduler->settingsChanged(before, autoSyncSettings());
  wakeScheduler();
  return GetAutoSync();
}

Result<AutoSyncStatus> App::SetAutoSync(bool enabled) {
  return changePreferences([enabled](store::Preferences& p) { p.AutoSync = enabled; });
}

Result<AutoSyncStatus> App::SetAutoSyncInterval(int minutes) {
  if (!store::validAutoSyncMinutes(minutes))
    return fail("interval must be 15, 30, 60 or 120 minutes");
  return changePreferences([minutes](store::Preferences& p) { p.AutoSyncMinutes = minutes; });
}

void App::engineEvent(const std::string& name, const json& payload) {
  emit(name, payload);
  if (name != "sync:state") return;
  std::string phase = payload.value("phase", "");
  if (phase != "done" && phase != "error") return;
  // What the scheduler and the hook read of the final state.
  sync::SyncState final;
  final.Phase = phase;
  final.Pass = payload.value("pass", "");
  final.Detail = payload.value("detail", "");
  final.RunID = payload.value("runId", "");
  final.Queued = payload.value("queued", false);
  if (const auto t = payload.find("totals"); t != payload.end() && t->is_object()) {
    final.Totals.SkippedNoParty = t->value("skippedNoParty", int64_t{0});
    final.Totals.ChunksQueued = t->value("chunksQueued", int64_t{0});
  }
  if (scheduler) scheduler->runEnded(final);
  RunOrigin origin = RunOrigin::user;
  {
    std::lock_guard lock(originMu);
    origin = runOrigin;
  }
  if (runEndedHook) runEndedHook(RunEnd{final, origin});
  wakeScheduler();
}

Status App::startRun(RunOrigin origin, const std::function<Status()>& start) {
  std::lock_guard lock(originMu);
  Status st = start();
  if (st) runOrigin = origin;
  return st;
}

void App::startScheduler() {
  scheduler = std::make_unique<sync::Scheduler>(sync::SchedulerDeps{
      .now = [] { return std::chrono::system_clock::now(); },
      .settings = [this] { return autoSyncSettings(); },
      .signedIn =
          [this] {
            auto c = cloudClient();
            return c && !(*c)->Token().empty() && !currentOrgID().empty();
          },
      .running = [this] { return engine->running(); },
      .pendingUploads = [this] { return GetPendingUploadCount().value_or(0); },
      .tallyCompany = [this]() -> Result<std::string> {
        tally::HandshakeResult hs = CheckTallyConnection();
        if (hs.status != tally::StatusConnected) return fail(hs.detail);
        return hs.company;
      },
      .resolveCompany = [this]() -> Result<std::string> {
        auto r = ResolveCompany();
        if (!r) return fail(r.error());
        return r->CompanyID;
      },
      .alterCounter = [this](const std::string& company) -> Result<int64_t> {
        TallyConfig addr = GetTallyConfig();
        std::lock_guard lock(tallyMu);
        return tally::New(addr.host, addr.port).VoucherAlterCounter(Context::background(), company);
      },
      .startRun =
          [this](const std::string& companyId) {
            return startRun(RunOrigin::automatic,
                            [&] { return engine->StartDayBookSync(companyId, "", ""); });
          },
      .startDrain =
          [this] { return startRun(RunOrigin::retry, [&] { return engine->StartQueueDrain(); }); },
  });
  if (background)
    autoSyncThread = std::jthread([this](const std::stop_token& stop) { autoSyncLoop(stop); });
}

void App::wakeScheduler() {
  {
    std::lock_guard lock(wakeMu);
    woken = true;
  }
  wakeCv.notify_all();
}

void App::autoSyncLoop(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    scheduler->tick();
    auto until = std::min(scheduler->nextWake(), std::chrono::system_clock::now() + kLongestSleep);
    std::unique_lock lock(wakeMu);
    wakeCv.wait_until(lock, stop, until, [this] { return woken; });
    woken = false;
  }
}

}  // namespace tavrix
