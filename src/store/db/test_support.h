// Shared by the sync database tests: a fresh folder per test, a settable
// clock and the log lines written meanwhile.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "applog/test_folder.h"
#include "store/db/sync_db.h"
#include "store/spool/spool.h"

namespace tavrix::store {

// A spool file on a disk that fills up after `room` bytes.
class FillingDisk : public FileWriter {
 public:
  static Spool::WriterFactory factory(size_t room) {
    return [room](const std::string& p) -> Result<std::unique_ptr<FileWriter>> {
      auto w = FileWriter::create(p, kSpoolFileMode);
      if (!w) return fail(w.error());
      return std::unique_ptr<FileWriter>(new FillingDisk(std::move(*w), room));
    };
  }
  Status write(std::span<const char> data) override {
    if (written_ += data.size(); written_ > room_) {
      // Closing the file is the outer writer's job, which cannot reach this
      // one; Windows would keep an open file from being removed.
      (void)w_->close();
      return fail(errnoError("write", "spool", ENOSPC));
    }
    return w_->write(data);
  }

 private:
  FillingDisk(std::unique_ptr<FileWriter> w, size_t room)
      : FileWriter(-1, w->path()), w_(std::move(w)), room_(room) {}
  std::unique_ptr<FileWriter> w_;
  size_t room_;
  size_t written_ = 0;
};

class SyncDBTestBase : public FolderTest {
 protected:
  std::unique_ptr<SyncDB> open() {
    auto db = OpenSyncDB(folder(), SyncDBOptions{[this] { return now_; }});
    EXPECT_TRUE(db) << (db ? "" : db.error().text());
    return db ? std::move(*db) : nullptr;
  }
  std::string folder() const { return (dir_ / "cfg").string(); }

  SysTime now_ = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{9};
};

}  // namespace tavrix::store
