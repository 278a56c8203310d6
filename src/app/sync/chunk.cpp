// One date range from Tally to the server: export to spool, skip when
// unchanged, upload and follow, queue when offline, halve when too large.
#include "app/sync/run.h"
#include "applog/log.h"
#include "store/db/queue.h"

namespace tavrix::sync {

void Engine::finishRow(std::optional<int64_t> row, const store::RunOutcome& o) {
  if (!row || !deps_.db) return;
  if (auto st = deps_.db->FinishRun(*row, o); !st) applog::logf("sync: finish run: {}", st.error());
}

void Engine::finishRow(std::optional<int64_t> row, std::string status, std::string error) {
  store::RunOutcome o;
  o.Status = std::move(status);
  o.Error = std::move(error);
  finishRow(row, o);
}

void Engine::skipUnchanged(Run& run, const std::string& path, std::optional<int64_t> row) {
  deps_.spool->remove(path);
  run.totals.ChunksSkipped++;
  run.state.Phase = "skipped-unchanged";
  emitState(run);
  finishRow(row, "skipped");
}

void Engine::recordImport(Run& run, const std::string& orgID, const std::string& companyID,
                          const std::string& fromKey, const std::string& toKey,
                          const store::Spool::File& file, const cloudapi::ImportJob& job,
                          std::optional<int64_t> row) {
  countImported(run.totals, job);
  if (deps_.db) {
    if (auto st = deps_.db->SaveRangeUpload(orgID, companyID, fromKey, toKey, file.hash, job.ID,
                                            job.SkippedNoParty);
        !st) {
      applog::logf("sync: save range hash: {}", st.error());
    }
  }
  deps_.spool->remove(file.path);
  store::RunOutcome done;
  done.Status = "done";
  done.JobID = job.ID;
  done.Created = job.Created;
  done.Updated = job.Updated;
  done.SkippedNoParty = job.SkippedNoParty;
  done.SkippedUnchanged = job.SkippedUnchanged;
  finishRow(row, done);
}

Status Engine::syncChunk(Run& run, const chunkSpec& spec) {
  const std::string from = spec.range.from.iso();
  const std::string to = spec.range.to.iso();
  run.state.Pass = spec.pass;
  run.state.FromDate = from;
  run.state.ToDate = to;
  run.state.Phase = "exporting";
  emitState(run);

  std::optional<int64_t> row;
  if (deps_.db) {
    if (auto id = deps_.db->RecordRun(spec.orgID, spec.companyID, spec.pass, from, to)) row = *id;
  }

  auto file = exportToSpool(
      run,
      [&] {
        return spec.tally->ExportDayBook(run.ctx, spec.tallyCompany, spec.range.from,
                                         spec.range.to);
      },
      spec.companyID, from, to);
  if (!file) {
    finishRow(row, "error", file.error().text());
    return fail(file.error());
  }

  if (file->size > kMaxUploadBytes) {
    deps_.spool->remove(file->path);
    finishRow(row, "split",
              fmt::format("export is {} MB \u2014 splitting the range", file->size / 1'048'576));
    return splitChunk(run, spec);
  }

  bool force = spec.pass == "full" || spec.pass == "gap" || spec.pass == "refetch";
  if (spec.pass == "date" && deps_.db) {
    auto last = deps_.db->LookupRangeUpload(spec.orgID, spec.companyID, from, to);
    if (last && !last->FileHash.empty() && last->FileHash == file->hash) {
      if (last->SkippedNoParty <= 0) {
        skipUnchanged(run, file->path, row);
        return {};
      }
      // Same bytes, but the server skipped vouchers for unknown parties
      // last time: send again so it can take those it now knows.
      force = true;
    }
  }

  auto job = uploadAndFollow(run, spec.companyID, file->path, from, to, force);
  if (job) {
    recordImport(run, spec.orgID, spec.companyID, from, to, *file, *job, row);
    return {};
  }

  const Error& err = job.error();
  if (isOffline(err) && !run.ctx.done() && deps_.db) {
    auto queued = store::enqueueSpooled(*deps_.db, *deps_.spool, spec.orgID, spec.companyID, from,
                                        to, spec.pass, file->path);
    if (queued) {
      run.totals.ChunksQueued++;
      run.state.Queued = true;
      finishRow(row, "queued", err.text());
      return fail(err);
    }
    applog::logf("sync: queue upload: {}", queued.error());
  }
  deps_.spool->remove(file->path);
  if (isTooLarge(err)) {
    finishRow(row, "split", err.text());
    return splitChunk(run, spec);
  }
  finishRow(row, "error", err.text());
  return fail(err);
}

Status Engine::splitChunk(Run& run, const chunkSpec& spec) {
  if (auto done = eachHalf(spec, [&](const chunkSpec& h) { return syncChunk(run, h); }))
    return *done;

  std::string label = rangeLabel(spec.range.from, spec.range.to);
  applog::logf("sync: range {} is too large to upload even undivided \u2014 skipping", label);
  run.totals.ChunksTooLarge++;
  run.state.TooLarge.push_back(label);
  emitState(run);
  if (deps_.db) {
    auto id = deps_.db->RecordRun(spec.orgID, spec.companyID, spec.pass, spec.range.from.iso(),
                                  spec.range.to.iso());
    if (id) finishRow(*id, "error", kTooLargeMessage);
  }
  return {};
}

}  // namespace tavrix::sync
