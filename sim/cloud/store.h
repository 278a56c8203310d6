// The simulated service's SQLite database: one connection behind one lock,
// the schema made or extended at open. Each storage file (accounts,
// companies, imports) runs its statements through with().
#pragma once

#include <mutex>
#include <string>
#include <type_traits>

#include <SQLiteCpp/SQLiteCpp.h>

#include "base/error.h"

namespace tavrix::cloudsim {

class Store {
 public:
  // path empty: an in-memory database.
  static Result<std::unique_ptr<Store>> open(const std::string& path);

  // Runs f(db) under the lock; a SQLite failure becomes an Error.
  template <class F>
  auto with(F&& f) -> Result<std::invoke_result_t<F, SQLite::Database&>> {
    using T = std::invoke_result_t<F, SQLite::Database&>;
    std::lock_guard lock(mu_);
    try {
      if constexpr (std::is_void_v<T>) {
        f(db_);
        return {};
      } else {
        return f(db_);
      }
    } catch (const std::exception& e) {
      return fail(errorf("cloud-sim db: {}", e.what()));
    }
  }

  explicit Store(const std::string& path);

 private:
  std::mutex mu_;
  SQLite::Database db_;  // guarded by mu_
};

// yyyy-mm-dd of today (UTC) shifted by days.
std::string isoDate(int daysFromToday = 0);
// RFC 3339 UTC time stamp of now shifted by seconds.
std::string isoTime(long long secondsFromNow = 0);

}  // namespace tavrix::cloudsim
