// Uploads queued while the server was unreachable, re-sent oldest first at
// the start of a run.
#include <sys/stat.h>

#include "app/sync/run.h"

namespace tavrix::sync {

// Returns true with the error only when the server is unreachable; that entry and those after it
// then stay queued. Without an error, the loop has gone through the whole list.
std::pair<bool, std::optional<Error>> Engine::drainPending(Run& run, const std::string& companyId) {
  for (const store::PendingUpload& e : runLog_.pending(run.orgID, companyId)) {
    struct stat st {};
    // Without its spool file an entry has nothing to send, so it is dropped and the next one is
    // tried.
    if (::stat(e.SpoolPath.c_str(), &st) != 0) {
      runLog_.dropQueued(e);
      continue;
    }
    auto job = uploadAndFollow(run, e.CompanyID, e.SpoolPath, e.FromDate, e.ToDate, false);
    if (job) {
      countImported(run.totals, *job);
      (void)runLog_.saveUpload(run.orgID, e.CompanyID, e.FromDate, e.ToDate,
                               fileSHA256(e.SpoolPath), job->ID, job->SkippedNoParty);
      // Comes after the hash above is taken, because dropping an entry also removes the file being
      // hashed.
      runLog_.dropQueued(e);
      continue;
    }
    const Error& err = job.error();
    // A cancelled re-send is dropped with its file, as any other failure.
    if (isOffline(err) && !run.ctx.done()) return {true, err};
    // The size limit concerns this range alone, so it is noted in the state and later entries
    // still get their turn.
    if (isTooLarge(err)) {
      runLog_.dropQueued(e);
      run.totals.ChunksTooLarge++;
      run.state.TooLarge.push_back(e.FromDate + " \u2192 " + e.ToDate);
      continue;
    }
    runLog_.dropQueued(e);
    return {false, err};
  }
  return {false, std::nullopt};
}

Status Engine::StartQueueDrain() {
  auto cloud = deps_.account.cloud();
  if (!cloud || (*cloud)->Token().empty()) return fail("sign in before syncing");
  return claimRunSlot(Pass::date, [this](const Context& ctx) { runQueueDrain(ctx); });
}

void Engine::runQueueDrain(const Context& ctx) {
  Run run{ctx, deps_.account.orgID(), newRunID(), nullptr, {}, {}};
  run.state.Pass = Pass::date;
  run.state.RunID = run.runID;
  auto cloud = deps_.account.cloud();
  if (!cloud) {
    run.state.Phase = Phase::error;
    run.state.Detail = cloud.error().text();
    emitState(run);
    return;
  }
  run.cloud = *cloud;
  for (const std::string& company : runLog_.pendingCompanies(run.orgID)) {
    run.companyID = company;
    // The first company that returns an error ends the drain, leaving the uploads of the companies
    // after it queued.
    if (auto [unreachable, err] = drainPending(run, company); err) {
      run.state.Phase = Phase::error;
      // Once the run is cancelled, whatever error came back is reported as the cancellation.
      run.state.Detail = ctx.done() || err->is(Cancelled) ? "Sync cancelled" : err->text();
      run.state.Queued = unreachable && !ctx.done();
      emitState(run);
      return;
    }
  }
  // Also reached when entries were dropped as missing or too large.
  run.state.Phase = Phase::done;
  emitState(run);
}

}  // namespace tavrix::sync
