// The edited-voucher sweep: vouchers dated before the last synced day but
// altered since the server last saw them, sent like a chunk under keys of
// their own, halved when too large, never queued.
#include "app/sync/run.h"
#include "applog/log.h"

namespace tavrix::sync {

std::pair<std::string, std::string> sweepKey(const sweepSpec& spec) {
  std::string from = spec.depth == 0 ? "sweep" : "sweep:" + spec.range.from.iso();
  return {std::move(from), spec.range.to.iso()};
}

Status Engine::sweepChunk(Run& run, const sweepSpec& spec) {
  auto [fromKey, toKey] = sweepKey(spec);
  const std::string to = spec.range.to.iso();
  run.state.Pass = "sweep";
  run.state.FromDate.clear();
  run.state.ToDate = to;
  run.state.Phase = "exporting";
  emitState(run);

  std::optional<int64_t> row;
  if (deps_.db) {
    if (auto id = deps_.db->RecordRun(spec.orgID, spec.companyID, "sweep", "", to)) row = *id;
  }

  auto file = exportToSpool(
      run,
      [&] {
        return spec.tally->ExportEditedVouchers(run.ctx, spec.tallyCompany, spec.lastAlterID,
                                                spec.range.from, spec.range.to);
      },
      spec.companyID, fromKey, toKey);
  if (!file) {
    // The run decides what an unsupported build means; the row just says so.
    bool unsupported = file.error().is(tally::ErrSweepUnsupported) && !file.error().is(Cancelled);
    finishRow(row, unsupported ? "skipped" : "error", file.error().text());
    return fail(file.error());
  }

  if (file->size > kMaxUploadBytes) {
    deps_.spool->remove(file->path);
    finishRow(
        row, "split",
        fmt::format("sweep export is {} MB \u2014 splitting the window", file->size / 1'048'576));
    return splitSweep(run, spec);
  }

  if (deps_.db) {
    auto last = deps_.db->LookupRangeUpload(spec.orgID, spec.companyID, fromKey, toKey);
    if (last && !last->FileHash.empty() && last->FileHash == file->hash) {
      skipUnchanged(run, file->path, row);
      return {};
    }
  }

  auto job = uploadAndFollow(run, spec.companyID, file->path, fromKey, toKey, false);
  if (job) {
    recordImport(run, spec.orgID, spec.companyID, fromKey, toKey, *file, *job, row);
    return {};
  }

  const Error& err = job.error();
  deps_.spool->remove(file->path);
  if (isTooLarge(err)) {
    finishRow(row, "split", err.text());
    return splitSweep(run, spec);
  }
  finishRow(row, "error", err.text());
  return fail(err);
}

Status Engine::splitSweep(Run& run, const sweepSpec& spec) {
  if (auto done = eachHalf(spec, [&](const sweepSpec& h) { return sweepChunk(run, h); }))
    return *done;

  // Both ends always, so a single-day window still reads as the sweep's.
  std::string label = "sweep " + spec.range.from.iso() + " \u2192 " + spec.range.to.iso();
  applog::logf("sync: {} is too large to upload even undivided \u2014 skipping", label);
  run.totals.ChunksTooLarge++;
  run.state.TooLarge.push_back(label);
  emitState(run);
  return {};
}

}  // namespace tavrix::sync
