/*
 * Starts and cancels syncs through the engine, and reads run history and the upload queue's size
 * from the local database. Either may be null. Without the engine a start fails, while cancel and
 * status answer quietly; without the database both reads answer as if it were empty, so the page
 * needs no special case.
 */
#include "app/app.h"

namespace tavrix {

Status App::StartDayBookSync(const std::string& companyId, const std::string& fromDate,
                             const std::string& toDate) {
  if (!engine) return fail("start-up did not complete");
  return startRun(RunOrigin::user,
                  [&] { return engine->StartDayBookSync(companyId, fromDate, toDate); });
}

Status App::StartReceivablesSync(const std::string& companyId) {
  if (!engine) return fail("start-up did not complete");
  return startRun(RunOrigin::user, [&] { return engine->StartReceivablesSync(companyId); });
}

Status App::CancelSync() {
  // With no engine nothing can be running, so cancelling still succeeds.
  if (engine) engine->CancelSync();
  return {};
}

sync::SyncState App::GetSyncStatus() {
  if (!engine) return {};
  return engine->GetSyncStatus();
}

Result<std::optional<std::vector<store::SyncRun>>> App::GetSyncHistory(
    const std::string& companyId) {
  if (!syncDB) return std::nullopt;
  auto runs = syncDB->ListRuns(currentOrgID(), companyId, 50);
  if (!runs) return fail(runs.error());
  // No rows reads as null to the page, the same as no database.
  if (runs->empty()) return std::nullopt;
  return std::move(*runs);
}

Result<int64_t> App::GetPendingUploadCount() {
  if (!syncDB) return 0;
  return syncDB->CountPending(currentOrgID());
}

}  // namespace tavrix
