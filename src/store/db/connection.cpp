#include "store/db/connection.h"

namespace tavrix::store {

Error sqliteError(const std::exception& e) { return Error::make(e.what()); }

Result<std::unique_ptr<SyncConnection>> SyncConnection::open(const std::string& path) {
  try {
    auto db =
        std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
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
