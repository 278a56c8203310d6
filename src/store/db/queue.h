// The offline queue: queued rows in the sync database, their files in the
// spool. These are the only ways a file changes hands between the two.
#pragma once

#include <string>

#include "base/error.h"
#include "store/db/sync_db.h"
#include "store/spool/spool.h"

namespace tavrix::store {

// Queues a written spool file: the file is flushed to the disk before its
// row is written (a crash cannot leave a row pointing at a half-written
// file), then the spool is trimmed to SpoolCapBytes, the queue dropping the
// rows of evicted files. A failure (to flush or insert) leaves the file the
// caller's; a failure to trim is only logged.
Status enqueueSpooled(SyncDB& db, const Spool& spool, const std::string& org,
                      const std::string& company, const std::string& from, const std::string& to,
                      const std::string& pass, const std::string& path);

// Drops a queue entry and its file.
Status dropQueued(SyncDB& db, const Spool& spool, const PendingUpload& entry);

// At start-up: removes spool files that no queue row owns (exports a crash
// left behind). Returns how many went.
Result<int> removeUnqueuedSpoolFiles(SyncDB& db, const Spool& spool);

}  // namespace tavrix::store
