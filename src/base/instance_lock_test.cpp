#include "base/instance_lock.h"

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tavrix {
namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("instance-lock-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "agent.lock").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Whether a second holder finds the lock free: 0 free, 1 held, 2 error.
  // Each acquisition opens the file anew, so within one process it meets
  // the lock as another process would.
  int otherSees() const {
    auto lock = InstanceLock::tryAcquire(path_);
    if (!lock) return 2;
    return *lock ? 0 : 1;
  }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(InstanceLockTest, HeldUntilReleasedThenFreeForTheNext) {
  EXPECT_EQ(otherSees(), 0);
  {
    auto lock = InstanceLock::tryAcquire(path_);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(*lock);
    EXPECT_EQ(otherSees(), 1);
    // Moving the lock keeps it held.
    InstanceLock moved = std::move(**lock);
    lock->reset();
    EXPECT_EQ(otherSees(), 1);
  }
  EXPECT_EQ(otherSees(), 0);
}

TEST_F(InstanceLockTest, AFolderThatCannotHoldTheFileIsAnError) {
  auto lock = InstanceLock::tryAcquire(dir_.string() + "/missing/agent.lock");
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error().text().find("missing/agent.lock"), std::string::npos)
      << lock.error().text();
}

}  // namespace
}  // namespace tavrix
