// What a run keeps in the database: its rows, the hash of each uploaded
// range, the sweep mark and the upload queue. Without a database (it could
// not be opened) every call does nothing and every look-up finds nothing,
// so the engine runs the same either way, only without memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sync/lifecycle.h"
#include "base/error.h"
#include "store/db/records.h"
#include "store/db/sync_db.h"
#include "store/spool/spool.h"

namespace tavrix::sync {

// The spool of db, cleared of files a crash left behind (no queued upload
// owns them); without a database, the temporary folder.
std::shared_ptr<store::Spool> openSpool(const std::shared_ptr<store::SyncDB>& db);

class RunLog {
 public:
  RunLog(std::shared_ptr<store::SyncDB> db, std::shared_ptr<store::Spool> spool);

  // False without a database: what only the log would keep need not be read.
  bool keeps() const { return db_ != nullptr; }

  // A new row for a piece of a run; nullopt without a database or when it
  // cannot be written.
  std::optional<int64_t> startRow(const std::string& org, const std::string& company, Pass pass,
                                  const std::string& from, const std::string& to) const;
  // Completes a row; a failure is logged.
  void finishRow(std::optional<int64_t> row, const store::RunOutcome& outcome) const;
  Result<int64_t> pruneOldRuns() const;

  // The last upload of a range under its keys; empty when there was none.
  store::RangeUpload lastUpload(const std::string& org, const std::string& company,
                                const std::string& fromKey, const std::string& toKey) const;
  Status saveUpload(const std::string& org, const std::string& company, const std::string& fromKey,
                    const std::string& toKey, const std::string& hash, const std::string& jobID,
                    int64_t skippedNoParty) const;

  // Where the last completed sweep ended; nullopt when none did.
  Result<std::optional<int64_t>> sweepMark(const std::string& org,
                                           const std::string& company) const;
  Status saveSweepMark(const std::string& org, const std::string& company, int64_t alterID) const;

  // Queues a spooled upload for a later run; false when it was not queued
  // (logged unless there is no queue at all).
  bool enqueue(const std::string& org, const std::string& company, const std::string& from,
               const std::string& to, Pass pass, const std::string& path) const;
  // The queued uploads of a company, oldest first, and the companies with any.
  std::vector<store::PendingUpload> pending(const std::string& org,
                                            const std::string& company) const;
  std::vector<std::string> pendingCompanies(const std::string& org) const;
  // Forgets a queued upload and deletes its file.
  void dropQueued(const store::PendingUpload& entry) const;

 private:
  std::shared_ptr<store::SyncDB> db_;
  std::shared_ptr<store::Spool> spool_;
};

}  // namespace tavrix::sync
