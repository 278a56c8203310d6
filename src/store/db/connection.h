// Internal to the sync database: the one SQLite connection. Every statement
// runs under its lock, so statements from all threads go one at a time, and
// SQLite's exceptions become Errors here and nowhere else.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include <SQLiteCpp/Database.h>

#include "base/error.h"
#include "base/mutex.h"

namespace tavrix::store {

// The error a failed SQLite call reports, with the library's own text.
Error sqliteError(const std::exception& e);

template <class T>
struct AsResultT {
  using type = Result<T>;
};
template <class T>
struct AsResultT<Result<T>> {
  using type = Result<T>;
};
template <class T>
using AsResult = typename AsResultT<T>::type;

class SyncConnection {
 public:
  // Opens (creating when missing) the database file, without options.
  static Result<std::unique_ptr<SyncConnection>> open(const std::string& path);

  // Runs f(db) under the lock and returns what it returns as a Result (a
  // Result that f returns is passed through as it is). Exceptions become the
  // call's error; after close() every call fails with "sql: database is
  // closed".
  template <class F>
  auto run(F&& f) -> AsResult<std::invoke_result_t<F&, SQLite::Database&>> {
    using T = std::invoke_result_t<F&, SQLite::Database&>;
    MutexLock lock(mu_);
    if (!db_) return fail(closedError());
    try {
      if constexpr (std::is_void_v<T>) {
        f(*db_);
        return {};
      } else {
        return f(*db_);
      }
    } catch (const std::exception& e) {
      return fail(sqliteError(e));
    }
  }

  void close();

 private:
  explicit SyncConnection(std::unique_ptr<SQLite::Database> db) : db_(std::move(db)) {}
  static Error closedError();

  Mutex mu_;
  std::unique_ptr<SQLite::Database> db_ GUARDED_BY(mu_);  // null once closed
};

}  // namespace tavrix::store
