#include "store/db/queue.h"

#include <set>

#include "applog/log.h"

namespace tavrix::store {

Status enqueueSpooled(SyncDB& db, const Spool& spool, const std::string& org,
                      const std::string& company, const std::string& from, const std::string& to,
                      const std::string& pass, const std::string& path) {
  if (auto st = spool.keep(path); !st) return st;
  if (auto st = db.EnqueuePending(org, company, from, to, pass, path); !st) return st;
  auto trimmed = spool.trim(
      SpoolCapBytes, [&db](const std::string& evicted) { (void)db.DeletePendingByPath(evicted); });
  // The file is queued all the same; the next queueing trims again.
  if (!trimmed) applog::logf("sync.db: trim spool: {}", trimmed.error());
  return {};
}

Status dropQueued(SyncDB& db, const Spool& spool, const PendingUpload& entry) {
  auto st = db.DeletePending(entry.ID);
  // The file goes only with its row: a row that stays must find its file.
  if (st) spool.remove(entry.SpoolPath);
  return st;
}

Result<int> removeUnqueuedSpoolFiles(SyncDB& db, const Spool& spool) {
  auto paths = db.PendingSpoolPaths();
  if (!paths) return fail(paths.error());
  return spool.removeOrphans(std::set<std::string>(paths->begin(), paths->end()));
}

}  // namespace tavrix::store
