// The body of a Day Book run: Tally check, queue drain, coverage, planning,
// the date pass, then the later passes and the final state.
#include "app/sync/run.h"

#include "applog/log.h"

namespace tavrix::sync {

namespace {

// The end of a run that stopped before its first chunk.
void stopEarly(SyncState& s, const SyncTotals& totals, std::string detail) {
  s.Phase = Phase::error;
  s.Detail = std::move(detail);
  s.Totals = totals;
}

std::string runFailureText(const Context& ctx, const Error& err) {
  // However the failing step wrapped it, a cancellation reads the same.
  if (err.is(Cancelled) || ctx.done()) return "Sync cancelled";
  return err.text();
}

}  // namespace

void Engine::runSync(const Context& ctx, const std::string& companyId, const std::string& fromDate,
                     const std::string& toDate) {
  Run run{ctx, deps_.account.orgID(), newRunID(), nullptr, {}, {}};
  run.state.Pass = Pass::date;
  run.state.RunID = run.runID;
  run.companyID = companyId;

  std::string tallyCompany;
  auto coverage = openRun(run, tallyCompany);
  if (!coverage) return;
  run.state.OrgName = coverage->OrgName;
  run.wantsReceivables = coverage->WantsReceivables();

  Plan p = plan(*coverage, fromDate, toDate, Date::today());
  for (const std::string& note : p.notes) applog::logf("sync: {}", note);
  auto tallyClient = deps_.tally.client();

  // Read before anything is exported: once this run's passes are through,
  // every edit up to here has been sent.
  std::optional<int64_t> counter;
  if (p.incremental && runLog_.keeps()) counter = alterCounter(run, *tallyClient, tallyCompany);

  chunkSpec base{run.orgID, companyId, tallyCompany, tallyClient, p.pass, run.runID, {}, 0};
  for (const dateRange& r : p.ranges) {
    chunkSpec spec = base;
    spec.range = r;
    if (auto st = syncChunk(run, spec); !st) return failRun(run, st.error());
  }
  if (auto st = sweepPass(run, p, base, counter); !st) return failRun(run, st.error());

  chunkSpec refetch = base;
  refetch.pass = Pass::refetch;
  refetchPass(run, p.refetch, refetch);

  if (run.wantsReceivables) {
    run.state.Receivables = syncReceivables(ctx, companyId, run.runID, tallyCompany, tallyClient);
  } else {
    run.state.Receivables = ReceivablesResult{.Skipped = true};
  }

  run.state.Phase = Phase::done;
  run.state.Detail.clear();
  run.state.Queued = run.totals.ChunksQueued > 0;
  emitState(run);
}

std::optional<cloudapi::DayBookCoverage> Engine::openRun(Run& run, std::string& tallyCompany) {
  auto stop = [&](std::string detail) {
    stopEarly(run.state, run.totals, std::move(detail));
    emitState(run.state);
    return std::nullopt;
  };
  tally::HandshakeResult hs = deps_.tally.handshake();
  if (hs.status != tally::StatusConnected) return stop(hs.detail);
  tallyCompany = hs.company;

  auto cloud = deps_.account.cloud();
  if (!cloud) return stop(cloud.error().text());
  run.cloud = *cloud;

  if (auto [unreachable, err] = drainPending(run, run.companyID); err) {
    stopEarly(run.state, run.totals, runFailureText(run.ctx, *err));
    if (!run.ctx.done()) run.state.Queued = unreachable;
    emitState(run.state);
    return std::nullopt;
  }
  if (auto st = checkOpenCompany(*run.cloud, tallyCompany, run.companyID); !st)
    return stop(st.error().text());
  auto coverage = run.cloud->GetDayBookCoverage(run.companyID);
  if (!coverage) return stop(coverage.error().text());
  return std::move(*coverage);
}

Status Engine::sweepPass(Run& run, const Plan& p, const chunkSpec& base,
                         std::optional<int64_t> counter) {
  if (!p.sweep) {
    // A first run: its date pass sent everything altered up to the counter.
    if (p.incremental && counter) saveSweepMark(run, run.companyID, *counter);
    return {};
  }
  chunkSpec spec = base;
  spec.pass = Pass::sweep;
  spec.range = *p.sweep;
  spec.lastAlterID = sweepFrom(run, run.companyID, p.sweepAlterID);
  auto st = syncChunk(run, spec);
  if (st) {
    saveSweepMark(run, run.companyID, counter.value_or(spec.lastAlterID));
    return {};
  }
  if (st.error().is(tally::ErrSweepUnsupported) && !st.error().is(Cancelled)) {
    run.state.SweepSkip = true;
    return {};
  }
  return st;
}

std::optional<int64_t> Engine::alterCounter(Run& run, const tally::Client& client,
                                            const std::string& tallyCompany) const {
  MutexLock tallyLock(deps_.tally.tallyMutex());
  auto c = client.VoucherAlterCounter(run.ctx, tallyCompany);
  if (!c) {
    applog::logf("sync: read the alteration counter: {}", c.error());
    return std::nullopt;
  }
  return *c;
}

int64_t Engine::sweepFrom(Run& run, const std::string& companyId, int64_t serverAlterID) {
  auto mark = runLog_.sweepMark(run.orgID, companyId);
  if (!mark) {
    applog::logf("sync: look up the last sweep: {}", mark.error());
    return serverAlterID;
  }
  // The server counts what any pass imported; an edit older than that is
  // still unsent when the sweep that should have carried it did not finish.
  if (*mark && **mark < serverAlterID) {
    applog::logf("sync: sweeping from alteration {}, where the last completed sweep ended", **mark);
    return **mark;
  }
  return serverAlterID;
}

void Engine::saveSweepMark(Run& run, const std::string& companyId, int64_t alterID) {
  if (auto st = runLog_.saveSweepMark(run.orgID, companyId, alterID); !st)
    applog::logf("sync: save sweep mark: {}", st.error());
}

void Engine::failRun(Run& run, const Error& err) {
  run.state.Phase = Phase::error;
  run.state.Detail = runFailureText(run.ctx, err);
  emitState(run);
  // The pass will not run; the server hears why.
  if (run.wantsReceivables)
    reportReceivables(run.ctx, abortedReport(run.companyID, run.runID, run.state.Detail));
}

}  // namespace tavrix::sync
