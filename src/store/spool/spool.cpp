#include "store/spool/spool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/sha256.h"
#include "store/spool/spool_list.h"

namespace tavrix::store {

namespace {

// One buffer for the whole copy; large enough that the disk, not the loop,
// sets the pace.
constexpr size_t kCopyBuffer = size_t{256} * 1024;

bool olderThan(const SpoolEntry& a, const SpoolEntry& b) {
  if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
  return a.mtime.tv_nsec < b.mtime.tv_nsec;
}

}  // namespace

Spool::Spool(std::string dir, WriterFactory open) : dir_(std::move(dir)), open_(std::move(open)) {
  if (!open_)
    open_ = [](const std::string& path) { return FileWriter::create(path, kSpoolFileMode); };
}

std::string Spool::pathFor(const std::string& companyId, const std::string& fromKey,
                           const std::string& toKey) const {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  return fmt::format("{}/daybook-{}-{}-{}-{}.xml", dir_, companyId, fromKey, toKey, nanos);
}

Result<std::unique_ptr<FileWriter>> Spool::create(const std::string& path) const {
  // A cleaner or the user may have removed the folder since start-up.
  if (auto st = makeDirs(dir_, kSpoolDirMode); !st)
    return fail(wrap("create spool dir", st.error()));
  return open_(path);
}

Result<Spool::File> Spool::write(std::unique_ptr<FileWriter> w, Reader& src,
                                 const std::function<void(int64_t)>& progress) const {
  const std::string path = w->path();
  auto discard = [&](const Error& e) -> Result<File> {
    (void)w->close();
    remove(path);
    return fail(e);
  };

  HashingReader hashed(src);
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    auto n = hashed.read(buf);
    if (!n) return discard(n.error());
    if (*n == 0) break;
    if (auto st = w->write(std::span<const char>(buf.data(), *n)); !st) return discard(st.error());
    if (progress) progress(hashed.bytes());
  }
  if (auto st = w->close(); !st) {
    remove(path);
    return fail(st.error());
  }
  return File{path, hashed.hexDigest(), hashed.bytes()};
}

Status Spool::keep(const std::string& path) const {
  if (auto st = syncFile(path); !st) return st;
  return syncDir(dir_);
}

// A member, though it needs nothing of the spool, so callers remove
// spooled files through the spool that made them.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
void Spool::remove(const std::string& path) const { (void)removeFile(path); }

Status Spool::trim(int64_t cap, const std::function<void(const std::string& path)>& onEvict) const {
  auto entries = listSpool(dir_);
  if (!entries) return fail(entries.error());

  int64_t total = 0;
  for (const auto& e : *entries) total += e.size;
  if (total <= cap) return {};

  std::sort(entries->begin(), entries->end(), olderThan);
  for (const auto& e : *entries) {
    if (total <= cap) break;
    // The queue must not point at a file that is about to go; if dropping
    // the row fails, the next drain drops it for its missing file.
    if (onEvict) onEvict(e.path);
    if (removeFile(e.path)) total -= e.size;
  }
  return {};
}

Result<int> Spool::removeOrphans(const std::set<std::string>& owned) const {
  auto entries = listSpool(dir_);
  if (!entries) return fail(entries.error());
  int removed = 0;
  for (const auto& e : *entries) {
    if (!e.file || owned.contains(e.path)) continue;
    if (removeFile(e.path)) ++removed;
  }
  return removed;
}

}  // namespace tavrix::store
