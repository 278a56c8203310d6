// The local sync database as App uses it: opened at start-up, and what the
// page reads of it (the history of runs, the size of the upload queue).
// Without a database (it could not be opened) both read as empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/db/sync_db.h"

namespace tavrix {

// The database in configDir; null (logged) when it cannot be opened: the
// agent then runs without history or offline queue.
std::shared_ptr<store::SyncDB> openLocalDB(const std::string& configDir);

// The latest 50 rows of a company, newest first; null without a database
// or without rows.
Result<std::optional<std::vector<store::SyncRun>>> syncHistory(
    const std::shared_ptr<store::SyncDB>& db, const std::string& orgID,
    const std::string& companyId);

// The local queue's size for the signed-in organisation; 0 without a
// database.
Result<int64_t> pendingUploadCount(const std::shared_ptr<store::SyncDB>& db,
                                   const std::string& orgID);

}  // namespace tavrix
