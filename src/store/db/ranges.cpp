/*
 * Remembers the last upload of each date range, so a caller can compare hashes before sending
 * again. SaveRangeUpload writes and LookupRangeUpload reads by the same four-part key. The dates
 * must match exactly: a row for 2024-04-01 to 2024-04-30 says nothing about 2024-04-01 to
 * 2024-04-15.
 */
#include <SQLiteCpp/Statement.h>

#include "store/db/connection.h"
#include "store/db/sync_db.h"

namespace tavrix::store {

Result<RangeUpload> SyncDB::LookupRangeUpload(const std::string& org, const std::string& company,
                                              const std::string& from, const std::string& to) {
  return conn_->run([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT file_hash, skipped_no_party FROM range_uploads "
                        "WHERE org_id = ? AND company_id = ? AND from_date = ? AND to_date = ?");
    q.bind(1, org);
    q.bind(2, company);
    q.bind(3, from);
    q.bind(4, to);
    RangeUpload r;
    // A miss leaves the struct's defaults and is still a success; an error means the database
    // failed. One step is enough, as the key is unique.
    if (q.executeStep()) {
      r.FileHash = q.getColumn(0).getString();
      r.SkippedNoParty = q.getColumn(1).getInt64();
    }
    return r;
  });
}

Status SyncDB::SaveRangeUpload(const std::string& org, const std::string& company,
                               const std::string& from, const std::string& to,
                               const std::string& hash, const std::string& jobID,
                               int64_t skippedNoParty) {
  std::string at = now();
  return conn_->run([&](SQLite::Database& db) {
    // The conflict target needs a unique index or primary key on these four columns, or SQLite
    // rejects the statement. A second save of a range replaces hash, job, count and time together.
    SQLite::Statement q(
        db,
        "INSERT INTO range_uploads (org_id, company_id, from_date, to_date, file_hash, job_id, "
        "skipped_no_party, uploaded_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (org_id, company_id, from_date, to_date) DO UPDATE SET "
        "file_hash = excluded.file_hash, job_id = excluded.job_id, "
        "skipped_no_party = excluded.skipped_no_party, uploaded_at = excluded.uploaded_at");
    q.bind(1, org);
    q.bind(2, company);
    q.bind(3, from);
    q.bind(4, to);
    q.bind(5, hash);
    q.bind(6, jobID);
    q.bind(7, skippedNoParty);
    q.bind(8, at);
    q.exec();
  });
}

}  // namespace tavrix::store
