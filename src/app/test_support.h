// Shared ground for App tests: a fresh temporary folder per test and the
// process log captured into a string.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "applog/log.h"

namespace tavrix {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("app-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    applog::setOutput([this](std::span<const char> p) {
      logs_.append(p.begin(), p.end());
      return true;
    });
  }
  void TearDown() override {
    applog::setOutput(applog::stderrSink());
    std::filesystem::remove_all(dir_);
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  std::filesystem::path dir_;
  std::string logs_;
};

}  // namespace tavrix
