#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <SQLiteCpp/Statement.h>

#include "store/db/connection.h"
#include "store/db/sync_db.h"

namespace tavrix::store {

namespace {

struct SpoolEntry {
  std::string path;
  int64_t size = 0;
  timespec mtime{};
};

bool olderThan(const SpoolEntry& a, const SpoolEntry& b) {
  if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
  return a.mtime.tv_nsec < b.mtime.tv_nsec;
}

// Every entry of the folder, files or not; entries that vanish or cannot be
// stat'ed between the listing and the look are skipped.
Result<std::vector<SpoolEntry>> listSpool(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return fail(errnoError("open", dir, errno));
  std::vector<SpoolEntry> entries;
  errno = 0;
  while (const dirent* ent = ::readdir(d.get())) {
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    SpoolEntry e{dir + "/" + std::string(name)};
    struct stat st{};
    if (::lstat(e.path.c_str(), &st) == 0) {
      e.size = st.st_size;
      e.mtime = st.st_mtim;
      entries.push_back(std::move(e));
    }
    errno = 0;
  }
  if (errno != 0) return fail(errnoError("readdirent", dir, errno));
  return entries;
}

}  // namespace

Status SyncDB::evictSpoolOverflow() {
  auto entries = listSpool(spoolDir_);
  if (!entries) return fail(entries.error());

  int64_t total = 0;
  for (const auto& e : *entries) total += e.size;
  if (total <= SpoolCapBytes) return {};

  std::sort(entries->begin(), entries->end(), olderThan);
  for (const auto& e : *entries) {
    if (total <= SpoolCapBytes) break;
    // The queue must not point at a file that is about to go; a failure here
    // leaves a row the next drain drops for its missing file.
    (void)conn_->run([&](SQLite::Database& db) {
      SQLite::Statement q(db, "DELETE FROM pending_uploads WHERE spool_path = ?");
      q.bind(1, e.path);
      q.exec();
    });
    // A file that cannot be removed keeps counting; try the next oldest.
    if (std::remove(e.path.c_str()) == 0) total -= e.size;
  }
  return {};
}

}  // namespace tavrix::store
