// One date range from Tally to the server: export to spool, skip when
// unchanged, upload and follow, queue when offline, halve when too large.
#include "app/sync/run.h"
#include "applog/log.h"
#include "store/db/queue.h"

namespace tavrix::sync {

namespace {

store::RunOutcome outcome(std::string status, std::string error = {}) {
  store::RunOutcome o;
  o.Status = std::move(status);
  o.Error = std::move(error);
  return o;
}

}  // namespace

void Engine::finishRow(std::optional<int64_t> row, const store::RunOutcome& o) {
  if (!row || !deps_.db) return;
  if (auto st = deps_.db->FinishRun(*row, o); !st) applog::logf("sync: finish run: {}", st.error());
}

Status Engine::syncChunk(Run& run, const chunkSpec& spec) {
  const std::string from = spec.range.from.iso(), to = spec.range.to.iso();
  run.state.Pass = spec.pass;
  run.state.FromDate = from;
  run.state.ToDate = to;
  run.state.Phase = "exporting";
  emitState(run);

  std::optional<int64_t> row;
  if (deps_.db) {
    if (auto id = deps_.db->RecordRun(spec.orgID, spec.companyID, spec.pass, from, to)) row = *id;
  }

  // Tally sees no handshake or other export until this one is on disk.
  Result<store::Spool::File> file = [&]() -> Result<store::Spool::File> {
    std::lock_guard tallyLock(*deps_.tallyMu);
    auto stream = spec.tally->ExportDayBook(run.ctx, spec.tallyCompany, spec.range.from, spec.range.to);
    if (!stream) return fail(stream.error());
    auto spooled = spoolExport(run, **stream, spec.companyID, from, to);
    (void)(*stream)->close();
    return spooled;
  }();
  if (!file) {
    finishRow(row, outcome("error", file.error().text()));
    return fail(file.error());
  }

  if (file->size > kMaxUploadBytes) {
    deps_.spool->remove(file->path);
    finishRow(row, outcome("split", fmt::format("export is {} MB \u2014 splitting the range",
                                                file->size / 1'048'576)));
    return splitChunk(run, spec);
  }

  bool force = spec.pass == "full" || spec.pass == "gap" || spec.pass == "refetch";
  if (spec.pass == "date" && deps_.db) {
    auto last = deps_.db->LookupRangeUpload(spec.orgID, spec.companyID, from, to);
    if (last && !last->FileHash.empty() && last->FileHash == file->hash) {
      if (last->SkippedNoParty <= 0) {
        deps_.spool->remove(file->path);
        run.totals.ChunksSkipped++;
        run.state.Phase = "skipped-unchanged";
        emitState(run);
        finishRow(row, outcome("skipped"));
        return {};
      }
      // Same bytes, but the server skipped vouchers for unknown parties
      // last time: send again so it can take those it now knows.
      force = true;
    }
  }

  auto job = uploadAndFollow(run, spec.companyID, file->path, from, to, force);
  if (job) {
    countImported(run.totals, *job);
    if (deps_.db) {
      if (auto st = deps_.db->SaveRangeUpload(spec.orgID, spec.companyID, from, to, file->hash, job->ID,
                                              job->SkippedNoParty);
          !st) {
        applog::logf("sync: save range hash: {}", st.error());
      }
    }
    deps_.spool->remove(file->path);
    store::RunOutcome done = outcome("done");
    done.JobID = job->ID;
    done.Created = job->Created;
    done.Updated = job->Updated;
    done.SkippedNoParty = job->SkippedNoParty;
    done.SkippedUnchanged = job->SkippedUnchanged;
    finishRow(row, done);
    return {};
  }

  const Error& err = job.error();
  if (isOffline(err) && !run.ctx.done() && deps_.db) {
    auto queued = store::enqueueSpooled(*deps_.db, *deps_.spool, spec.orgID, spec.companyID, from, to,
                                        spec.pass, file->path);
    if (queued) {
      run.totals.ChunksQueued++;
      run.state.Queued = true;
      finishRow(row, outcome("queued", err.text()));
      return fail(err);
    }
    applog::logf("sync: queue upload: {}", queued.error());
  }
  deps_.spool->remove(file->path);
  if (isTooLarge(err)) {
    finishRow(row, outcome("split", err.text()));
    return splitChunk(run, spec);
  }
  finishRow(row, outcome("error", err.text()));
  return fail(err);
}

Status Engine::splitChunk(Run& run, const chunkSpec& spec) {
  auto halves = splitRange(spec.range.from, spec.range.to);
  if (halves && spec.depth < kMaxSplitDepth) {
    for (const dateRange& half : {halves->first, halves->second}) {
      chunkSpec h = spec;
      h.range = half;
      h.depth = spec.depth + 1;
      if (auto st = syncChunk(run, h); !st) return st;
    }
    return {};
  }

  std::string label = rangeLabel(spec.range.from, spec.range.to);
  applog::logf("sync: range {} is too large to upload even undivided \u2014 skipping", label);
  run.totals.ChunksTooLarge++;
  run.state.TooLarge.push_back(label);
  emitState(run);
  if (deps_.db) {
    auto id = deps_.db->RecordRun(spec.orgID, spec.companyID, spec.pass, spec.range.from.iso(),
                                  spec.range.to.iso());
    if (id) (void)deps_.db->FinishRun(*id, outcome("error", kTooLargeMessage));
  }
  return {};
}

}  // namespace tavrix::sync
