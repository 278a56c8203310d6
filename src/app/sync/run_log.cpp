/*
 * Puts one thin layer between a sync run and the store: SyncDB holds the rows, hashes, marks and
 * queue, the spool holds the files of queued uploads. A null db_ is tested first in each RunLog
 * method that reaches the store, so callers need no test of their own. What differs is how a store
 * error leaves: the prune, the upload save and both sweep mark calls hand it back, finishRow and
 * enqueue log it, and the remaining look-ups turn it into an empty result. An id from startRow is
 * meant to come back through finishRow.
 */
#include "app/sync/run_log.h"

#include <filesystem>

#include "applog/log.h"
#include "base/fs.h"
#include "store/db/queue.h"

namespace tavrix::sync {

std::shared_ptr<store::Spool> openSpool(const std::shared_ptr<store::SyncDB>& db) {
  // No clean-up here: without a database there is no queue to compare files with, and the
  // temporary folder is shared with other programs.
  if (!db) return std::make_shared<store::Spool>(utf8Of(std::filesystem::temp_directory_path()));
  auto spool = std::make_shared<store::Spool>(db->SpoolDir());
  // Belongs at startup, before a run spools anything: a file written but not yet queued has no
  // owner either. A failure is only logged, and the spool is used as it is.
  if (auto removed = store::removeUnqueuedSpoolFiles(*db, *spool); !removed) {
    applog::logf("startup: clean spool: {}", removed.error());
  } else if (*removed > 0) {
    applog::logf("startup: removed {} spool file(s) no queued upload owns", *removed);
  }
  return spool;
}

RunLog::RunLog(std::shared_ptr<store::SyncDB> db, std::shared_ptr<store::Spool> spool)
    : db_(std::move(db)), spool_(std::move(spool)) {}

std::optional<int64_t> RunLog::startRow(const std::string& org, const std::string& company,
                                        Pass pass, const std::string& from,
                                        const std::string& to) const {
  if (!db_) return std::nullopt;
  auto id = db_->RecordRun(org, company, std::string(nameOf(pass)), from, to);
  if (!id) return std::nullopt;
  return *id;
}

void RunLog::finishRow(std::optional<int64_t> row, const store::RunOutcome& outcome) const {
  // Takes the result of startRow as it came: an empty row means there is nothing to complete.
  if (!row || !db_) return;
  if (auto st = db_->FinishRun(*row, outcome); !st)
    applog::logf("sync: finish run: {}", st.error());
}

Result<int64_t> RunLog::pruneOldRuns() const {
  if (!db_) return 0;
  return db_->PruneOldRuns();
}

store::RangeUpload RunLog::lastUpload(const std::string& org, const std::string& company,
                                      const std::string& fromKey, const std::string& toKey) const {
  if (!db_) return {};
  auto last = db_->LookupRangeUpload(org, company, fromKey, toKey);
  // A failed look-up gives the same empty record as a range never uploaded; the caller cannot tell
  // them apart.
  if (!last) return {};
  return *last;
}

Status RunLog::saveUpload(const std::string& org, const std::string& company,
                          const std::string& fromKey, const std::string& toKey,
                          const std::string& hash, const std::string& jobID,
                          int64_t skippedNoParty) const {
  if (!db_) return {};
  return db_->SaveRangeUpload(org, company, fromKey, toKey, hash, jobID, skippedNoParty);
}

Result<std::optional<int64_t>> RunLog::sweepMark(const std::string& org,
                                                 const std::string& company) const {
  // Success holding an empty optional, not an error: sweepFrom logs an error, but takes a missing
  // mark silently and uses the server's alteration number.
  if (!db_) return std::optional<int64_t>{};
  return db_->LookupSweepMark(org, company);
}

Status RunLog::saveSweepMark(const std::string& org, const std::string& company,
                             int64_t alterID) const {
  if (!db_) return {};
  return db_->SaveSweepMark(org, company, alterID);
}

bool RunLog::enqueue(const std::string& org, const std::string& company, const std::string& from,
                     const std::string& to, Pass pass, const std::string& path) const {
  if (!db_) return false;
  auto queued =
      store::enqueueSpooled(*db_, *spool_, org, company, from, to, std::string(nameOf(pass)), path);
  if (!queued) applog::logf("sync: queue upload: {}", queued.error());
  return static_cast<bool>(queued);
}

std::vector<store::PendingUpload> RunLog::pending(const std::string& org,
                                                  const std::string& company) const {
  if (!db_) return {};
  auto entries = db_->ListPending(org, company);
  // An unreadable queue looks like an empty one; nothing is removed, so a later call can still
  // find the entries.
  if (!entries) return {};
  return std::move(*entries);
}

std::vector<std::string> RunLog::pendingCompanies(const std::string& org) const {
  if (!db_) return {};
  return db_->PendingCompanies(org).value_or(std::vector<std::string>{});
}

void RunLog::dropQueued(const store::PendingUpload& entry) const {
  if (!db_) return;
  (void)store::dropQueued(*db_, *spool_, entry);
}

}  // namespace tavrix::sync
