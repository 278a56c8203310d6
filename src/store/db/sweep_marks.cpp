/*
 * Stores one alteration ID for each organisation and company. SaveSweepMark inserts or overwrites
 * it, and LookupSweepMark returns it, or nullopt when there is none.
 */
#include <SQLiteCpp/Statement.h>

#include "store/db/connection.h"
#include "store/db/sync_db.h"

namespace tavrix::store {

Result<std::optional<int64_t>> SyncDB::LookupSweepMark(const std::string& org,
                                                       const std::string& company) {
  return conn_->run([&](SQLite::Database& db) -> std::optional<int64_t> {
    SQLite::Statement q(db, "SELECT alter_id FROM sweep_marks WHERE org_id = ? AND company_id = ?");
    q.bind(1, org);
    q.bind(2, company);
    // A missing mark stays distinct from a stored 0, unlike the defaults LookupRangeUpload
    // returns.
    if (!q.executeStep()) return std::nullopt;
    return q.getColumn(0).getInt64();
  });
}

Status SyncDB::SaveSweepMark(const std::string& org, const std::string& company, int64_t alterID) {
  std::string at = now();
  return conn_->run([&](SQLite::Database& db) {
    // The new value replaces the old without comparing: saving 300 after 500 leaves 300. The
    // conflict target needs a unique key on (org_id, company_id).
    SQLite::Statement q(db,
                        "INSERT INTO sweep_marks (org_id, company_id, alter_id, swept_at) "
                        "VALUES (?, ?, ?, ?) ON CONFLICT (org_id, company_id) DO UPDATE SET "
                        "alter_id = excluded.alter_id, swept_at = excluded.swept_at");
    q.bind(1, org);
    q.bind(2, company);
    q.bind(3, alterID);
    q.bind(4, at);
    q.exec();
  });
}

}  // namespace tavrix::store
