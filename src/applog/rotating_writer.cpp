#include "applog/rotating_writer.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/fs.h"

namespace tavrix::applog {

const Error ErrFileClosed = Error::sentinel("file already closed");

Result<std::unique_ptr<Writer>> Writer::open(const std::string& dir, int64_t maxBytes, int keep) {
  // The log folder sits inside the configuration folder and is often the
  // first to create it; parents made here are owner-only, as the settings
  // writer would have made them.
  std::string parent = utf8Of(pathOf(dir).parent_path());
  if (auto st = parent.empty() ? Status{} : makeDirs(parent, 0700); !st)
    return fail(wrap("create log dir", st.error()));
  if (auto st = makeDirs(dir, 0755); !st) return fail(wrap("create log dir", st.error()));
  std::unique_ptr<Writer> w(new Writer(dir, maxBytes, keep));
  {
    MutexLock lock(w->mu_);
    if (auto st = w->openLive(); !st) return fail(st.error());
  }
  return w;
}

Writer::~Writer() = default;

std::string Writer::path(int index) const {
  std::string name = dir_ + "/agent.log";
  if (index > 0) name += "." + std::to_string(index);
  return name;
}

Status Writer::openLive() {
  std::string p = path(0);
  auto live = FileWriter::create(p, 0644, Existing::append);
  if (!live) return fail(wrap("open log", live.error()));
  auto size = fileSize(p);
  if (!size) return fail(wrap("stat log", size.error()));
  live_ = std::move(*live);
  size_ = *size;
  return {};
}

Status Writer::rotate() {
  if (stale_) return fail(wrap("close log for rotation", ErrFileClosed));
  if (auto st = live_->close(); !st) {
    // Linux frees the descriptor even when close fails, so it must never be
    // written again; the writer keeps a stale file and every rotation it
    // needs fails the same way.
    stale_ = true;
    return fail(wrap("close log for rotation", st.error()));
  }
  live_.reset();
  (void)removeFile(path(keep_ - 1));
  for (int n = keep_ - 2; n >= 0; n--) {
    if (auto st = renameFile(path(n), path(n + 1)); !st && errnoOf(st.error()) != ENOENT) {
      return fail(wrap("rotate log", st.error()));
    }
  }
  return openLive();
}

Result<size_t> Writer::write(std::span<const char> p) {
  MutexLock lock(mu_);
  if (!live_) return fail(ErrFileClosed);
  if (size_ > 0 && size_ + static_cast<int64_t>(p.size()) > maxBytes_) {
    if (auto st = rotate(); !st) return fail(st.error());
  }
  if (stale_) return fail(ErrFileClosed);
  if (auto st = live_->write(p); !st) {
    // Part of the record may be in the file; the next rotation comes early
    // rather than late.
    size_ += static_cast<int64_t>(p.size());
    return fail(st.error());
  }
  size_ += static_cast<int64_t>(p.size());
  return p.size();
}

Status Writer::close() {
  MutexLock lock(mu_);
  std::unique_ptr<FileWriter> live = std::move(live_);
  if (stale_) {
    stale_ = false;
    return fail(ErrFileClosed);
  }
  if (!live) return {};
  return live->close();
}

}  // namespace tavrix::applog
