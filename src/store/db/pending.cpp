/*
 * Holds the queue rows in pending_uploads. Each method prepares one statement inside the lambda it
 * gives conn_->run, which hands back the result or the database's error. Only rows are touched
 * here: enqueueSpooled flushes the file before its row goes in, and dropQueued deletes the row
 * before the file.
 */
#include <SQLiteCpp/Statement.h>

#include "store/db/connection.h"
#include "store/db/sync_db.h"
#include "store/db/timestamp.h"

namespace tavrix::store {

Status SyncDB::EnqueuePending(const std::string& org, const std::string& company,
                              const std::string& from, const std::string& to,
                              const std::string& pass, const std::string& spoolPath) {
  // Stored as text and later sorted as text by ListPending and PendingCompanies, so the stored
  // form must sort in time order.
  std::string at = now();
  auto inserted = conn_->run([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "INSERT INTO pending_uploads (org_id, company_id, from_date, to_date, "
                        "pass, spool_path, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, org);
    q.bind(2, company);
    q.bind(3, from);
    q.bind(4, to);
    q.bind(5, pass);
    q.bind(6, spoolPath);
    q.bind(7, at);
    q.exec();
  });
  return inserted;
}

Result<std::vector<PendingUpload>> SyncDB::ListPending(const std::string& org,
                                                       const std::string& company) {
  // The return type is spelled out because the lambda returns both fail(...) and a vector, which
  // deduction cannot reconcile.
  return conn_->run([&](SQLite::Database& db) -> Result<std::vector<PendingUpload>> {
    SQLite::Statement q(db,
                        "SELECT id, org_id, company_id, from_date, to_date, pass, spool_path, "
                        "created_at FROM pending_uploads WHERE org_id = ? AND company_id = ? "
                        "ORDER BY created_at ASC, id ASC");
    q.bind(1, org);
    q.bind(2, company);
    std::vector<PendingUpload> rows;
    while (q.executeStep()) {
      PendingUpload p;
      p.ID = q.getColumn(0).getInt64();
      p.OrgID = q.getColumn(1).getString();
      p.CompanyID = q.getColumn(2).getString();
      p.FromDate = q.getColumn(3).getString();
      p.ToDate = q.getColumn(4).getString();
      p.Pass = q.getColumn(5).getString();
      p.SpoolPath = q.getColumn(6).getString();
      auto at = parseStoredTime(q.getColumn(7).getString());
      // One unreadable time fails the whole list; the rows read so far are discarded.
      if (!at) return fail(wrap("scan created_at", at.error()));
      p.CreatedAt = *at;
      rows.push_back(std::move(p));
    }
    return rows;
  });
}

Result<int64_t> SyncDB::CountPending(const std::string& org) {
  return conn_->run([&](SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT COUNT(*) FROM pending_uploads WHERE org_id = ?");
    q.bind(1, org);
    // COUNT(*) without GROUP BY gives exactly one row, 0 when nothing matches, so the step's
    // result needs no check.
    q.executeStep();
    return q.getColumn(0).getInt64();
  });
}

Result<std::vector<std::string>> SyncDB::PendingCompanies(const std::string& org) {
  return conn_->run([&](SQLite::Database& db) {
    // Grouping lists a company once, placed by its oldest row: with rows at 09:00 and 11:00 it
    // comes before one whose only row is from 10:00. MIN(id) settles equal times.
    SQLite::Statement q(
        db,
        "SELECT company_id FROM pending_uploads WHERE org_id = ? GROUP BY company_id "
        "ORDER BY MIN(created_at), MIN(id)");
    q.bind(1, org);
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  });
}

Status SyncDB::DeletePending(int64_t id) {
  return conn_->run([&](SQLite::Database& db) {
    SQLite::Statement q(db, "DELETE FROM pending_uploads WHERE id = ?");
    q.bind(1, id);
    // The count of deleted rows is ignored, so dropQueued goes on to remove the file even when the
    // row was already gone.
    q.exec();
  });
}

Status SyncDB::DeletePendingByPath(const std::string& spoolPath) {
  return conn_->run([&](SQLite::Database& db) {
    // Compares text, so the path must be spelled as it was enqueued; a path that matches no row
    // still succeeds.
    SQLite::Statement q(db, "DELETE FROM pending_uploads WHERE spool_path = ?");
    q.bind(1, spoolPath);
    q.exec();
  });
}

Result<std::vector<std::string>> SyncDB::PendingSpoolPaths() {
  return conn_->run([&](SQLite::Database& db) {
    // Not limited to one organisation on purpose: removeUnqueuedSpoolFiles takes a file missing
    // from this list for an orphan and deletes it.
    SQLite::Statement q(db, "SELECT spool_path FROM pending_uploads");
    std::vector<std::string> paths;
    while (q.executeStep()) paths.push_back(q.getColumn(0).getString());
    return paths;
  });
}

}  // namespace tavrix::store
