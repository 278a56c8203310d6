/*
 * Opens the sync database and answers the two reads made on it. A null handle is a normal state
 * here: a failed open is logged and returns null, and both reads then answer as for an empty
 * database, so callers need no check of their own.
 */
#include "app/local_db.h"

#include "applog/log.h"

namespace tavrix {

std::shared_ptr<store::SyncDB> openLocalDB(const std::string& configDir) {
  auto db = store::OpenSyncDB(configDir);
  if (db) return std::move(*db);
  applog::logf("startup: open sync db: {} (history/offline queue disabled)", db.error());
  return nullptr;
}

Result<std::optional<std::vector<store::SyncRun>>> syncHistory(
    const std::shared_ptr<store::SyncDB>& db, const std::string& orgID,
    const std::string& companyId) {
  if (!db) return std::nullopt;
  auto runs = db->ListRuns(orgID, companyId, 50);
  if (!runs) return fail(runs.error());
  // No rows reads as null to the page, the same as no database.
  if (runs->empty()) return std::nullopt;
  return std::move(*runs);
}

Result<int64_t> pendingUploadCount(const std::shared_ptr<store::SyncDB>& db,
                                   const std::string& orgID) {
  if (!db) return 0;
  return db->CountPending(orgID);
}

}  // namespace tavrix
