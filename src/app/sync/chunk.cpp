// One piece of the Day Book from Tally to the server, the same pipeline
// for a date chunk, a refetched chunk and a sweep window: export to spool,
// skip when unchanged, upload and follow, queue when offline, halve when
// too large. What differs between them is the chunk's policy.
#include "app/sync/run.h"
#include "applog/log.h"

namespace tavrix::sync {

namespace {

// How a piece differs by its pass.
struct ChunkPolicy {
  bool sweep = false;          // edited vouchers since lastAlterID, under sweep keys
  bool force = false;          // the server re-imports even unchanged bytes
  bool skipUnchanged = false;  // same bytes as last time under the keys: not sent
  bool retryNoParty = false;   // ... unless the server skipped vouchers for unknown parties
  bool mayQueue = false;       // kept for later while the server is away
};

ChunkPolicy policyFor(const chunkSpec& spec) {
  if (spec.pass == Pass::sweep) return {.sweep = true, .skipUnchanged = true};
  bool forced = spec.pass == Pass::full || spec.pass == Pass::gap || spec.pass == Pass::refetch;
  bool date = spec.pass == Pass::date;
  return {.force = forced, .skipUnchanged = date, .retryNoParty = date, .mayQueue = true};
}

}  // namespace

std::pair<std::string, std::string> chunkKeys(const chunkSpec& spec) {
  if (spec.pass != Pass::sweep) return {spec.range.from.iso(), spec.range.to.iso()};
  std::string from = spec.depth == 0 ? "sweep" : "sweep:" + spec.range.from.iso();
  return {std::move(from), spec.range.to.iso()};
}

void Engine::finishRow(std::optional<int64_t> row, const store::RunOutcome& o) {
  runLog_.finishRow(row, o);
}

void Engine::finishRow(std::optional<int64_t> row, store::RowOutcome status, std::string error) {
  store::RunOutcome o;
  o.Status = status;
  o.Error = std::move(error);
  finishRow(row, o);
}

void Engine::skipUnchanged(Run& run, std::optional<int64_t> row) {
  run.totals.ChunksSkipped++;
  run.state.Phase = Phase::skippedUnchanged;
  emitState(run);
  finishRow(row, store::RowOutcome::skipped);
}

void Engine::recordImport(Run& run, const chunkSpec& spec, const store::Spool::File& file,
                          const cloudapi::ImportJob& job, std::optional<int64_t> row) {
  auto [fromKey, toKey] = chunkKeys(spec);
  countImported(run.totals, job);
  if (auto st = runLog_.saveUpload(spec.orgID, spec.companyID, fromKey, toKey, file.hash, job.ID,
                                   job.SkippedNoParty);
      !st) {
    applog::logf("sync: save range hash: {}", st.error());
  }
  store::RunOutcome done;
  done.Status = store::RowOutcome::done;
  done.JobID = job.ID;
  done.Created = job.Created;
  done.Updated = job.Updated;
  done.SkippedNoParty = job.SkippedNoParty;
  done.SkippedUnchanged = job.SkippedUnchanged;
  finishRow(row, done);
}

Status Engine::syncChunk(Run& run, const chunkSpec& spec) {
  const ChunkPolicy policy = policyFor(spec);
  auto [fromKey, toKey] = chunkKeys(spec);
  // A sweep window's row and state carry no from date.
  const std::string from = policy.sweep ? "" : spec.range.from.iso();
  const std::string to = spec.range.to.iso();
  run.state.Pass = spec.pass;
  run.state.FromDate = from;
  run.state.ToDate = to;
  run.state.Phase = Phase::exporting;
  emitState(run);

  std::optional<int64_t> row = runLog_.startRow(spec.orgID, spec.companyID, spec.pass, from, to);

  auto file = exportToSpool(
      run,
      [&] {
        if (policy.sweep)
          return spec.tally->ExportEditedVouchers(run.ctx, spec.tallyCompany, spec.lastAlterID,
                                                  spec.range.from, spec.range.to);
        return spec.tally->ExportDayBook(run.ctx, spec.tallyCompany, spec.range.from,
                                         spec.range.to);
      },
      spec.companyID, fromKey, toKey);
  if (!file) {
    // The run decides what an unsupported build means; the row just says so.
    bool unsupported = file.error().is(tally::ErrSweepUnsupported) && !file.error().is(Cancelled);
    finishRow(row, unsupported ? store::RowOutcome::skipped : store::RowOutcome::error,
              file.error().text());
    return fail(file.error());
  }
  // Whatever becomes of the piece, its file goes unless the queue takes it.
  store::Spool::Lease lease(*deps_.spool, std::move(*file));

  if (lease.file().size > kMaxUploadBytes) {
    lease.drop();  // not kept on the disk while the halves are exported
    finishRow(
        row, store::RowOutcome::split,
        fmt::format("{} is {} MB \u2014 splitting the {}", policy.sweep ? "sweep export" : "export",
                    lease.file().size / 1'048'576, policy.sweep ? "window" : "range"));
    return splitChunk(run, spec);
  }

  bool force = policy.force;
  if (policy.skipUnchanged) {
    auto last = runLog_.lastUpload(spec.orgID, spec.companyID, fromKey, toKey);
    if (!last.FileHash.empty() && last.FileHash == lease.file().hash) {
      if (!policy.retryNoParty || last.SkippedNoParty <= 0) {
        skipUnchanged(run, row);
        return {};
      }
      // Same bytes, but the server skipped vouchers for unknown parties
      // last time: send again so it can take those it now knows.
      force = true;
    }
  }

  auto job = uploadAndFollow(run, spec.companyID, lease.file().path, fromKey, toKey, force);
  if (job) {
    recordImport(run, spec, lease.file(), *job, row);
    return {};
  }

  const Error& err = job.error();
  if (policy.mayQueue && isOffline(err) && !run.ctx.done() &&
      runLog_.enqueue(spec.orgID, spec.companyID, from, to, spec.pass, lease.file().path)) {
    lease.release();
    run.totals.ChunksQueued++;
    run.state.Queued = true;
    finishRow(row, store::RowOutcome::queued, err.text());
    return fail(err);
  }
  if (isTooLarge(err)) {
    lease.drop();  // not kept on the disk while the halves are exported
    finishRow(row, store::RowOutcome::split, err.text());
    return splitChunk(run, spec);
  }
  finishRow(row, store::RowOutcome::error, err.text());
  return fail(err);
}

Status Engine::splitChunk(Run& run, const chunkSpec& spec) {
  if (auto done = eachHalf(spec, [&](const chunkSpec& h) { return syncChunk(run, h); }))
    return *done;

  const bool sweep = policyFor(spec).sweep;
  // A sweep window names both ends always, so a single day still reads as
  // the sweep's.
  std::string label = sweep ? "sweep " + spec.range.from.iso() + " \u2192 " + spec.range.to.iso()
                            : rangeLabel(spec.range.from, spec.range.to);
  applog::logf("sync: {}{} is too large to upload even undivided \u2014 skipping",
               sweep ? "" : "range ", label);
  run.totals.ChunksTooLarge++;
  run.state.TooLarge.push_back(label);
  emitState(run);
  if (!sweep) {
    finishRow(runLog_.startRow(spec.orgID, spec.companyID, spec.pass, spec.range.from.iso(),
                               spec.range.to.iso()),
              store::RowOutcome::error, kTooLargeMessage);
  }
  return {};
}

}  // namespace tavrix::sync
