// SyncDB: the agent's local state in sync.db and the spool folder beside it.
// It records every chunk a sync works on (the history the page shows),
// remembers the hash of each uploaded date range so an unchanged range is not
// sent twice, and holds the queue of exports waiting for the server.
//
// Thread safety: all methods may be called from any thread. There is one
// connection and each call runs one statement on it, so statements run one
// at a time; there are no transactions. Errors are the database's own, not
// wrapped, except those of OpenSyncDB.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timefmt.h"
#include "store/db/records.h"

namespace tavrix::store {

class SyncConnection;

// The whole spool folder, queued or not, is kept at or below this size.
inline constexpr int64_t SpoolCapBytes = 524'288'000;  // 500 MiB

// Runs started longer ago than this are pruned when the database opens.
inline constexpr std::chrono::hours RunRetention{720};

struct SyncDBOptions {
  // "Now" for every stored time stamp and the prune cut-off; null means the
  // system clock. Tests set it instead of sleeping.
  std::function<SysTime()> now;
};

class SyncDB {
 public:
  ~SyncDB();
  SyncDB(const SyncDB&) = delete;
  SyncDB& operator=(const SyncDB&) = delete;

  // Closes the connection; every later call fails.
  Status Close();

  // Runs: one row per chunk of work, "running" until finished.
  Result<int64_t> RecordRun(const std::string& org, const std::string& company,
                            const std::string& pass, const std::string& from,
                            const std::string& to);
  // An unknown id changes nothing and is not an error.
  Status FinishRun(int64_t id, const RunOutcome& outcome);
  // Newest first (started_at, then id, descending); limit <= 0 means 50.
  Result<std::vector<SyncRun>> ListRuns(const std::string& org, const std::string& company,
                                        int limit);
  // Deletes runs started more than RunRetention ago; the number deleted.
  Result<int64_t> PruneOldRuns();

  // Uploaded ranges, keyed by (org, company, from, to). An unknown range
  // gives an empty hash and 0.
  Result<RangeUpload> LookupRangeUpload(const std::string& org, const std::string& company,
                                        const std::string& from, const std::string& to);
  Status SaveRangeUpload(const std::string& org, const std::string& company,
                         const std::string& from, const std::string& to, const std::string& hash,
                         const std::string& jobID, int64_t skippedNoParty);

  // The alteration ID through which the company's last completed sweep sent
  // every edit: the next sweep starts no higher, whatever the server says.
  // nullopt until a sweep has completed.
  Result<std::optional<int64_t>> LookupSweepMark(const std::string& org,
                                                 const std::string& company);
  Status SaveSweepMark(const std::string& org, const std::string& company, int64_t alterID);

  // The offline queue: rows only. The files they name belong to the spool
  // (store::Spool) in SpoolDir().
  const std::string& SpoolDir() const { return spoolDir_; }
  Status EnqueuePending(const std::string& org, const std::string& company, const std::string& from,
                        const std::string& to, const std::string& pass,
                        const std::string& spoolPath);
  // Oldest first (created_at, then id).
  Result<std::vector<PendingUpload>> ListPending(const std::string& org,
                                                 const std::string& company);
  // Queued rows of the organisation over all its companies.
  Result<int64_t> CountPending(const std::string& org);
  // The companies with queued rows, the one queued longest first.
  Result<std::vector<std::string>> PendingCompanies(const std::string& org);
  // Deletes the row; the caller removes its file. An unknown id is not an
  // error.
  Status DeletePending(int64_t id);
  // Deletes every row naming the file (the spool evicting it).
  Status DeletePendingByPath(const std::string& spoolPath);
  // The files named by queued rows of every organisation.
  Result<std::vector<std::string>> PendingSpoolPaths();

 private:
  friend Result<std::unique_ptr<SyncDB>> OpenSyncDB(const std::string& folder, SyncDBOptions opts);
  SyncDB(std::unique_ptr<SyncConnection> conn, std::string spoolDir, SyncDBOptions opts);

  std::string now() const;  // the stored form of the current time
  SysTime clock() const;

  std::unique_ptr<SyncConnection> conn_;
  const std::string spoolDir_;
  const SyncDBOptions opts_;
};

// Creates folder (0700) and its "spool" folder, opens folder/sync.db,
// creates or upgrades the schema and prunes old runs (a prune failure is
// only logged).
Result<std::unique_ptr<SyncDB>> OpenSyncDB(const std::string& folder, SyncDBOptions opts = {});

}  // namespace tavrix::store
