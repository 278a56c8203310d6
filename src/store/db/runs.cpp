/*
 * Keeps the run history in sync_runs. RecordRun inserts a row as running and returns its id, which
 * the caller must keep for FinishRun to write the outcome over that row. ListRuns reads rows back
 * through scanRun, and PruneOldRuns deletes by start time.
 */
#include <SQLiteCpp/Statement.h>

#include "store/db/connection.h"
#include "store/db/sync_db.h"
#include "store/db/timestamp.h"

namespace tavrix::store {

namespace {

constexpr int kDefaultRunLimit = 50;

// Reads the row the statement stands on; name serves only the error text, as in "scan started_at".
Result<SysTime> timeColumn(SQLite::Statement& q, int col, const char* name) {
  auto t = parseStoredTime(q.getColumn(col).getString());
  if (!t) return fail(wrap(fmt::format("scan {}", name), t.error()));
  return *t;
}

// Reads columns by position, 0 to 14, so the order must match the SELECT list in ListRuns; change
// both together.
Result<SyncRun> scanRun(SQLite::Statement& q) {
  SyncRun r;
  r.ID = q.getColumn(0).getInt64();
  r.OrgID = q.getColumn(1).getString();
  r.CompanyID = q.getColumn(2).getString();
  r.Pass = q.getColumn(3).getString();
  r.FromDate = q.getColumn(4).getString();
  r.ToDate = q.getColumn(5).getString();
  r.Status = q.getColumn(6).getString();
  r.JobID = q.getColumn(7).getString();
  r.Created = q.getColumn(8).getInt64();
  r.Updated = q.getColumn(9).getInt64();
  r.SkippedNoParty = q.getColumn(10).getInt64();
  r.SkippedUnchanged = q.getColumn(11).getInt64();
  r.Error = q.getColumn(12).getString();
  auto started = timeColumn(q, 13, "started_at");
  if (!started) return fail(started.error());
  r.StartedAt = *started;
  // NULL is tested first because it holds no time to parse; FinishedAt then stays nullopt.
  if (!q.getColumn(14).isNull()) {
    auto finished = timeColumn(q, 14, "finished_at");
    if (!finished) return fail(finished.error());
    r.FinishedAt = *finished;
  }
  return r;
}

}  // namespace

Result<int64_t> SyncDB::RecordRun(const std::string& org, const std::string& company,
                                  const std::string& pass, const std::string& from,
                                  const std::string& to) {
  std::string at = now();
  return conn_->run([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "INSERT INTO sync_runs (org_id, company_id, pass, from_date, to_date, "
                        "status, started_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, org);
    q.bind(2, company);
    q.bind(3, pass);
    q.bind(4, from);
    q.bind(5, to);
    q.bind(6, std::string(nameOf(RowOutcome::running)));
    q.bind(7, at);
    q.exec();
    // The last row id belongs to the connection, not the statement, so it is read within the same
    // run call, before another insert can replace it.
    return db.getLastInsertRowid();
  });
}

// The id alone picks the row, whatever its status: finishing twice keeps the later outcome and
// time.
Status SyncDB::FinishRun(int64_t id, const RunOutcome& o) {
  std::string at = now();
  return conn_->run([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "UPDATE sync_runs SET status = ?, job_id = ?, created = ?, updated = ?, "
                        "skipped_no_party = ?, skipped_unchanged = ?, error = ?, finished_at = ? "
                        "WHERE id = ?");
    q.bind(1, std::string(nameOf(o.Status)));
    q.bind(2, o.JobID);
    q.bind(3, o.Created);
    q.bind(4, o.Updated);
    q.bind(5, o.SkippedNoParty);
    q.bind(6, o.SkippedUnchanged);
    q.bind(7, o.Error);
    q.bind(8, at);
    q.bind(9, id);
    q.exec();
  });
}

Result<std::vector<SyncRun>> SyncDB::ListRuns(const std::string& org, const std::string& company,
                                              int limit) {
  // Must come before the bind: SQLite takes a negative LIMIT as no limit, and LIMIT 0 would return
  // nothing.
  if (limit <= 0) limit = kDefaultRunLimit;
  return conn_->run([&](SQLite::Database& db) -> Result<std::vector<SyncRun>> {
    SQLite::Statement q(db,
                        "SELECT id, org_id, company_id, pass, from_date, to_date, status, job_id, "
                        "created, updated, skipped_no_party, skipped_unchanged, error, "
                        "started_at, finished_at FROM sync_runs "
                        "WHERE org_id = ? AND company_id = ? "
                        "ORDER BY started_at DESC, id DESC LIMIT ?");
    q.bind(1, org);
    q.bind(2, company);
    q.bind(3, limit);
    std::vector<SyncRun> runs;
    while (q.executeStep()) {
      auto r = scanRun(q);
      // One row with an unreadable time fails the whole listing.
      if (!r) return fail(r.error());
      runs.push_back(std::move(*r));
    }
    return runs;
  });
}

Result<int64_t> SyncDB::PruneOldRuns() {
  // Compared as text with started_at, so both must use the same sortable form. RunRetention is 720
  // hours, or 30 days: at 2024-05-01 09:00 the cut-off is 2024-04-01 09:00, and a run started
  // exactly then stays. Status is not looked at, so a row still marked running goes too.
  std::string cutoff = formatStoredTime(clock() - RunRetention);
  return conn_->run([&](SQLite::Database& db) -> int64_t {
    SQLite::Statement q(db, "DELETE FROM sync_runs WHERE started_at < ?");
    q.bind(1, cutoff);
    // For a DELETE, exec returns the number of rows removed.
    return q.exec();
  });
}

}  // namespace tavrix::store
