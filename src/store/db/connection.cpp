#include "store/db/connection.h"

namespace tavrix::store {

namespace {

// Another process reading the file (a backup, a support look with sqlite3)
// briefly holds a lock our commits must wait for; without a wait the run's
// row or sweep mark would be dropped with "database is locked".
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

Error sqliteError(const std::exception& e) { return Error::make(e.what()); }

Result<std::unique_ptr<SyncConnection>> SyncConnection::open(const std::string& path) {
  try {
    auto db =
        std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db->setBusyTimeout(kBusyTimeoutMs);
    return std::unique_ptr<SyncConnection>(new SyncConnection(std::move(db)));
  } catch (const std::exception& e) {
    return fail(sqliteError(e));
  }
}

void SyncConnection::close() {
  MutexLock lock(mu_);
  db_.reset();
}

Error SyncConnection::closedError() { return Error::make("sql: database is closed"); }

}  // namespace tavrix::store
