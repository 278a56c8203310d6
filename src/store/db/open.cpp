/*
 * Opens sync.db and makes it ready for use. OpenSyncDB creates the folders and an owner-only file,
 * opens the connection, refuses a read-only database, brings the tables up to date and removes old
 * runs. The order matters: the file's mode must be set before SQLite creates it, and the tables
 * must exist before pruning. Later statements go through the one SyncConnection that the SyncDB
 * owns.
 */
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "applog/log.h"
#include "base/file.h"
#include "base/fs.h"
#include "base/text.h"
#include "store/db/connection.h"
#include "store/db/sync_db.h"
#include "store/db/timestamp.h"

namespace tavrix::store {

namespace {

// Runs at every open, so each statement must be harmless when repeated. IF NOT EXISTS leaves an
// existing table as it is, so a new column has to be added both here and in kMigrations. The
// primary keys of range_uploads and sweep_marks allow one row per date range and one per company,
// while sync_runs and pending_uploads can hold several rows for the same range.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sync_runs (
  id                INTEGER PRIMARY KEY AUTOINCREMENT,
  org_id            TEXT NOT NULL,
  company_id        TEXT NOT NULL,
  pass              TEXT NOT NULL,            -- date | sweep | gap | full | refetch
  from_date         TEXT NOT NULL,            -- yyyy-mm-dd; empty for a sweep
  to_date           TEXT NOT NULL,
  status            TEXT NOT NULL,            -- running | done | skipped | queued | split | error
  job_id            TEXT NOT NULL DEFAULT '',
  created           INTEGER NOT NULL DEFAULT 0,
  updated           INTEGER NOT NULL DEFAULT 0,
  skipped_no_party  INTEGER NOT NULL DEFAULT 0,
  skipped_unchanged INTEGER NOT NULL DEFAULT 0,
  error             TEXT NOT NULL DEFAULT '',
  started_at        TIMESTAMP NOT NULL,
  finished_at       TIMESTAMP NULL
);
CREATE INDEX IF NOT EXISTS sync_runs_org_company_idx
  ON sync_runs(org_id, company_id, started_at);

CREATE TABLE IF NOT EXISTS range_uploads (
  org_id           TEXT NOT NULL,
  company_id       TEXT NOT NULL,
  from_date        TEXT NOT NULL,
  to_date          TEXT NOT NULL,
  file_hash        TEXT NOT NULL,
  job_id           TEXT NOT NULL,
  skipped_no_party INTEGER NOT NULL DEFAULT 0,
  uploaded_at      TIMESTAMP NOT NULL,
  PRIMARY KEY (org_id, company_id, from_date, to_date)
);

CREATE TABLE IF NOT EXISTS pending_uploads (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  org_id     TEXT NOT NULL,
  company_id TEXT NOT NULL,
  from_date  TEXT NOT NULL,
  to_date    TEXT NOT NULL,
  pass       TEXT NOT NULL,
  spool_path TEXT NOT NULL,
  created_at TIMESTAMP NOT NULL
);

CREATE TABLE IF NOT EXISTS sweep_marks (
  org_id     TEXT NOT NULL,
  company_id TEXT NOT NULL,
  alter_id   INTEGER NOT NULL,           -- every voucher altered up to here has been sent
  swept_at   TIMESTAMP NOT NULL,
  PRIMARY KEY (org_id, company_id)
);
)sql";

// Columns added after the first release. A new database already has them,
// so "duplicate column" is the usual answer and means done.
struct Migration {
  // Used only in the error text, to tell which step failed.
  const char* name;
  const char* sql;
};
// SQLite accepts a NOT NULL column in ADD COLUMN only with a default that is not null, and
// existing rows take that default.
constexpr Migration kMigrations[] = {
    {"job_id", "ALTER TABLE sync_runs ADD COLUMN job_id TEXT NOT NULL DEFAULT ''"},
    {"skipped_no_party",
     "ALTER TABLE range_uploads ADD COLUMN skipped_no_party INTEGER NOT NULL DEFAULT 0"},
};

// The schema runs first, because ALTER TABLE needs its table to exist. No version number is
// stored: every migration is tried at each open.
Status migrate(SyncConnection& conn) {
  if (auto st = conn.run([](SQLite::Database& db) { db.exec(kSchema); }); !st)
    return fail(wrap("migrate sync.db", st.error()));
  for (const auto& m : kMigrations) {
    auto st = conn.run([&](SQLite::Database& db) { db.exec(m.sql); });
    // On a new database, adding job_id fails with a "duplicate column" message and the loop goes
    // on; any other failure stops the opening. The test relies on SQLite's English text.
    if (!st && st.error().text().find("duplicate column") == std::string::npos)
      return fail(wrap(fmt::format("migrate sync.db ({})", m.name), st.error()));
  }
  return {};
}

// SQLite creates files 0644; the history names companies and jobs, so the
// file is made owner-only before SQLite first opens it (its journals take
// the file's mode).
Status createPrivate(const std::string& path) {
  // Append mode keeps the contents of an existing database, which truncation would destroy.
  auto f = FileWriter::create(path, 0600, Existing::append);
  if (!f) {
    // A file that cannot be opened for writing is reported by the checks below.
    int e = errnoOf(f.error());
    // Success here only postpones the report: a directory fails when SQLite opens it, and a
    // write-protected file is caught by the read-only check in OpenSyncDB.
    if (e == EACCES || e == EPERM || e == EROFS || e == EISDIR) return {};
    return fail(f.error());
  }
  return (*f)->close();
}

}  // namespace

Result<std::unique_ptr<SyncDB>> OpenSyncDB(const std::string& folder, SyncDBOptions opts) {
  if (auto st = makeDirs(folder, 0700); !st) return fail(wrap("create config dir", st.error()));
  // Normalised so that the stored path has no "." or ".." parts when folder contains them.
  std::string spool = utf8Of((pathOf(folder) / "spool").lexically_normal());
  if (auto st = makeDirs(spool, 0700); !st) return fail(wrap("create spool dir", st.error()));

  std::string path = utf8Of(pathOf(folder) / "sync.db");
  if (auto st = createPrivate(path); !st) return fail(wrap("open sync.db", st.error()));
  auto conn = SyncConnection::open(path);
  if (!conn) return fail(wrap("open sync.db", conn.error()));
  // SQLite falls back to read-only without a word when the file cannot be
  // written; every later write would then fail mid-sync.
  auto readOnly = (*conn)->run(
      [](SQLite::Database& db) { return sqlite3_db_readonly(db.getHandle(), "main") == 1; });
  // A failed query and a read-only answer both end here, and the message below tells them apart.
  if (!readOnly || *readOnly) {
    (*conn)->close();
    return fail(
        wrap("open sync.db", readOnly ? Error::make("file is read-only") : readOnly.error()));
  }
  if (auto st = migrate(**conn); !st) {
    (*conn)->close();
    return fail(st.error());
  }

  std::unique_ptr<SyncDB> db(new SyncDB(std::move(*conn), spool, std::move(opts)));
  // Pruning is housekeeping: a failure is logged, and the database is still returned for use.
  if (auto pruned = db->PruneOldRuns(); !pruned) {
    applog::logf("sync.db: prune old runs: {}", pruned.error());
  } else if (*pruned > 0) {
    applog::logf("sync.db: pruned {} run(s) older than {}", *pruned, formatDuration(RunRetention));
  }
  return db;
}

SyncDB::SyncDB(std::unique_ptr<SyncConnection> conn, std::string spoolDir, SyncDBOptions opts)
    : conn_(std::move(conn)), spoolDir_(std::move(spoolDir)), opts_(std::move(opts)) {}

SyncDB::~SyncDB() = default;

// The connection object stays and only its database is released, so later calls get the "sql:
// database is closed" error instead of following a null pointer.
Status SyncDB::Close() {
  conn_->close();
  return {};
}

// A clock given in the options replaces the system clock, which lets a caller control the times
// that are stored.
SysTime SyncDB::clock() const {
  return opts_.now ? opts_.now() : SysTime{std::chrono::system_clock::now()};
}

std::string SyncDB::now() const { return formatStoredTime(clock()); }

}  // namespace tavrix::store
