/*
 * Runs the rotating log writer on real files: when it rotates, how old files shift, and what
 * callers see after a close or a failure. Limits are a few bytes, so the effect of each record can
 * be counted by hand. Each test has its own temporary folder, which SetUp clears but does not
 * create.
 */
#include "applog/rotating_writer.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/fs.h"

namespace tavrix::applog {
namespace {

namespace fs = std::filesystem;

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("applog-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string read(const std::string& name) {
    std::ifstream f(dir_ / name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void put(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  static Result<size_t> write(Writer& w, const std::string& s) { return w.write(s); }
  fs::path dir_;
};

TEST_F(WriterTest, ParentsItCreatesAreOwnerOnly) {
  // Three levels are created here: the upper two are parents and get 0700, while the log folder
  // itself gets 0755.
  auto w = Writer::open(utf8Of(dir_ / "TavrixSyncAgent" / "logs"), 10, 3);
  ASSERT_TRUE(w);
  // Where the platform has permission bits.
  EXPECT_EQ(permissionBits(utf8Of(dir_)).value_or(0700), 0700u);
  EXPECT_EQ(permissionBits(utf8Of(dir_ / "TavrixSyncAgent")).value_or(0700), 0700u);
  EXPECT_EQ(permissionBits(utf8Of(dir_ / "TavrixSyncAgent" / "logs")).value_or(0755), 0755u);
}

TEST_F(WriterTest, RotatesBeforeARecordThatWouldOverflow) {
  auto w = Writer::open((dir_ / "logs").string(), 10, 3);
  ASSERT_TRUE(w);
  ASSERT_TRUE(write(**w, "123456"));
  ASSERT_TRUE(write(**w, "abcd"));  // exactly at the limit: no rotation
  EXPECT_EQ(read("logs/agent.log"), "123456abcd");
  // 10 + 1 is past the limit of 10, so the full file becomes agent.log.1 before X is written.
  ASSERT_TRUE(write(**w, "X"));
  EXPECT_EQ(read("logs/agent.log"), "X");
  EXPECT_EQ(read("logs/agent.log.1"), "123456abcd");
  EXPECT_FALSE(fs::exists(dir_ / "logs" / "agent.log.2"));
}

TEST_F(WriterTest, OversizedRecordGoesWholeIntoEmptyFile) {
  auto w = Writer::open(dir_.string(), 5, 3);
  ASSERT_TRUE(w);
  // 10 bytes exceed the limit of 5, but an empty file is not rotated: that would only leave an
  // empty agent.log.1 and the record would still not fit.
  ASSERT_TRUE(write(**w, "0123456789"));
  EXPECT_EQ(read("agent.log"), "0123456789");
  EXPECT_FALSE(fs::exists(dir_ / "agent.log.1"));
}

TEST_F(WriterTest, RotationShiftsAndDropsOldest) {
  fs::create_directories(dir_);
  put("agent.log", "live-");
  put("agent.log.1", "one");
  put("agent.log.2", "two");
  auto w = Writer::open(dir_.string(), 8, 3);
  ASSERT_TRUE(w);
  ASSERT_TRUE(write(**w, "abc")) << "existing size counts: 5 + 3 fits";
  // 8 + 4 is past 8, so the files rotate. With keep at 3, "two" is removed, "one" moves to
  // agent.log.2 and "live-abc" to agent.log.1.
  ASSERT_TRUE(write(**w, "next"));
  EXPECT_EQ(read("agent.log"), "next");
  EXPECT_EQ(read("agent.log.1"), "live-abc");
  EXPECT_EQ(read("agent.log.2"), "one");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

TEST_F(WriterTest, WriteAfterCloseFailsAndCreatesNothing) {
  auto w = Writer::open(dir_.string(), 100, 3);
  ASSERT_TRUE(w);
  ASSERT_TRUE((*w)->close());
  // Removed so that a late write which reopened the log would show up as a new agent.log.
  fs::remove(dir_ / "agent.log");
  auto r = write(**w, "late");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "file already closed");
  EXPECT_FALSE(fs::exists(dir_ / "agent.log"));
  // The first close emptied live_, so this one finds nothing to close and succeeds.
  EXPECT_TRUE((*w)->close()) << "closing twice is harmless";
}

TEST_F(WriterTest, FailedRenameLeavesNoLiveFile) {
  fs::create_directories(dir_);
  auto w = Writer::open(dir_.string(), 4, 3);
  ASSERT_TRUE(w);
  ASSERT_TRUE(write(**w, "abcd"));
  fs::create_directories(dir_ / "agent.log.2" /
                         "blocker");  // a non-empty folder cannot be replaced
  put("agent.log.1", "one");
  // 4 + 1 is past 4, so the live file is closed and the shift begins, but agent.log.1 cannot be
  // renamed onto the folder.
  auto r = write(**w, "e");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("rotate log: ", 0), 0u) << r.error().text();
  // The failed rotation returned before openLive(), so live_ is still null and the write is
  // refused.
  auto again = write(**w, "f");
  ASSERT_FALSE(again);
  EXPECT_TRUE(is(again.error(), ErrFileClosed));
}

TEST_F(WriterTest, UncreatableFolderIsReported) {
  fs::create_directories(dir_);
  put("file", "x");
  // A regular file stands where the parent folder should be, so open fails before it makes a
  // Writer.
  auto w = Writer::open((dir_ / "file" / "logs").string(), 4, 3);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text().rfind("create log dir: ", 0), 0u) << w.error().text();
}

}  // namespace
}  // namespace tavrix::applog
