// The run slot, cancellation and the stored progress state.
#include "app/sync/engine.h"
#include "app/sync/run.h"
#include "applog/log.h"
#include "base/text.h"

namespace tavrix::sync {

Engine::Engine(Deps deps, Options opts)
    : deps_(std::move(deps)), opts_(opts), runLog_(deps_.db, deps_.spool) {}

Engine::~Engine() {
  std::jthread worker;
  {
    MutexLock lock(syncMu);
    if (syncCancel) (*syncCancel)();
    worker = std::move(worker_);
  }
  // Every wait of a run watches its cancellation, so this is short.
  if (worker.joinable()) worker.join();
}

Status Engine::StartDayBookSync(const std::string& companyId, const std::string& fromDate,
                                const std::string& toDate) {
  auto cloud = deps_.account.cloud();
  if (!cloud || (*cloud)->Token().empty()) return fail("sign in before syncing");
  for (const std::string* d : {&fromDate, &toDate}) {
    if (!d->empty() && !Date::parseISO(*d)) return fail(errorf("invalid date {}", quote(*d)));
  }
  return claimRunSlot(Pass::date, [this, companyId, fromDate, toDate](const Context& ctx) {
    runSync(ctx, companyId, fromDate, toDate);
  });
}

Status Engine::claimRunSlot(Pass pass, std::function<void(const Context&)> body) {
  MutexLock lock(syncMu);
  if (syncCancel) return fail("a sync is already running");
  // The last run's thread cleared the slot as its last step; it is done
  // or about to be.
  if (worker_.joinable()) worker_.join();

  // The run's own cancellation: not the page call's, which ends at once.
  auto [ctx, cancel] = withCancel(Context::background());
  syncCancel = cancel;
  SyncState s;
  s.Phase = Phase::exporting;
  s.Pass = pass;
  syncState = s;
  worker_ = std::jthread([this, ctx, cancel, body = std::move(body)] {
    body(ctx);
    cancel();  // releases the context's resources
    // An agent that runs for weeks prunes as one that restarts daily does.
    if (auto pruned = runLog_.pruneOldRuns(); !pruned)
      applog::logf("sync.db: prune old runs: {}", pruned.error());
    MutexLock lock(syncMu);
    syncCancel.reset();
  });
  return {};
}

void Engine::CancelSync() {
  MutexLock lock(syncMu);
  if (syncCancel) (*syncCancel)();
}

SyncState Engine::GetSyncStatus() {
  MutexLock lock(syncMu);
  return syncState;
}

bool Engine::running() {
  MutexLock lock(syncMu);
  return syncCancel.has_value();
}

void Engine::emitState(const SyncState& s) {
  {
    MutexLock lock(syncMu);
    syncState = s;
  }
  if (deps_.events != nullptr) deps_.events->state(s);
}

void Engine::emitTransfer(const Transfer& t) const {
  if (deps_.events != nullptr) deps_.events->transfer(t);
}

void Engine::emitJobProgress(const cloudapi::ImportJob& job) const {
  if (deps_.events != nullptr) deps_.events->jobProgress(job);
}

void Engine::emitState(Run& run) {
  run.state.Totals = run.totals;
  emitState(run.state);
}

}  // namespace tavrix::sync
