// Shared ground for tests: a fresh folder per test, named after the test,
// and every log line written meanwhile captured into logs_.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "applog/log.h"

namespace tavrix {

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
    std::filesystem::remove_all(dir_);
    applog::setOutput([this](std::span<const char> p) {
      std::lock_guard lock(logMu_);
      logs_.append(p.begin(), p.end());
      return true;
    });
  }
  void TearDown() override {
    applog::setOutput(applog::stderrSink());
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::mutex logMu_;
  std::string logs_;  // guarded by logMu_ while other threads may log
};

}  // namespace tavrix
