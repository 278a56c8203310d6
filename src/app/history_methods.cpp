#include "app/app.h"

namespace tavrix {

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
