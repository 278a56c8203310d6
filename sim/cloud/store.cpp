/*
 * Opens a SQLite database, creates the tables that are not there yet, and formats UTC dates and
 * times. The constructor does the whole setup and throws on failure; open() catches that and hands
 * back an error instead. The two date helpers go through utc(), so they share one clock and one
 * time zone.
 */
#include "sim/cloud/store.h"

#include <ctime>

#include "base/clock.h"

namespace tavrix::cloudsim {

namespace {

// Each entry runs once, in order; later parts append their own.
const char* const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS organizations (
         id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS users (
         id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE, name TEXT NOT NULL,
         role TEXT NOT NULL, organization_id TEXT NOT NULL REFERENCES organizations(id),
         password_salt TEXT NOT NULL, password_hash TEXT NOT NULL, password_iterations INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS sessions (
         token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id),
         client_type TEXT NOT NULL, expires_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS companies (
         seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,
         organization_id TEXT NOT NULL REFERENCES organizations(id), name TEXT NOT NULL,
         role TEXT NOT NULL DEFAULT '', receivables INTEGER, created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS coverage_days (
         company_id TEXT NOT NULL, date TEXT NOT NULL, count INTEGER NOT NULL,
         PRIMARY KEY (company_id, date)))",
    R"(CREATE TABLE IF NOT EXISTS sync_states (
         company_id TEXT PRIMARY KEY, last_sync_date TEXT NOT NULL, last_alter_id INTEGER NOT NULL,
         last_sync_successful_at TEXT NOT NULL, last_error TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS refetch_requests (
         id TEXT PRIMARY KEY, company_id TEXT NOT NULL, from_date TEXT NOT NULL,
         to_date TEXT NOT NULL, done_at TEXT))",
};

}  // namespace

Store::Store(const std::string& path)
    : db_(path.empty() ? ":memory:" : path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
  // SQLite by default leaves foreign keys unenforced until a connection asks, so without this the
  // REFERENCES clauses in kSchema would have no effect.
  db_.exec("PRAGMA foreign_keys = ON");
  // An in-memory database cannot use write-ahead logging; SQLite then keeps its memory journal and
  // reports no error.
  db_.exec("PRAGMA journal_mode = WAL");
  // IF NOT EXISTS lets this run on a file that already has the tables, but a column edited in
  // kSchema does not reach such a table.
  for (const char* stmt : kSchema) db_.exec(stmt);
}

Result<std::unique_ptr<Store>> Store::open(const std::string& path) {
  try {
    return std::make_unique<Store>(path);
  } catch (const std::exception& e) {
    return fail(errorf("open cloud-sim db {}: {}", path, e.what()));
  }
}

namespace {

std::string utc(long long secondsFromNow, const char* format) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(secondsFromNow);
  std::tm tm = utcTm(t);
  char buf[64];
  // strftime returns 0 when the text does not fit, which would give an empty string.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return {buf, n};
}

}  // namespace

std::string isoDate(int daysFromToday) { return utc(86400LL * daysFromToday, "%Y-%m-%d"); }

std::string isoTime(long long secondsFromNow) { return utc(secondsFromNow, "%Y-%m-%dT%H:%M:%SZ"); }

}  // namespace tavrix::cloudsim
