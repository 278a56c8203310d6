// Shared ground for App tests: FolderTest and a whole-file reader.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "applog/test_folder.h"

namespace tavrix {

class AppFixture : public FolderTest {
 protected:
  static std::string read(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

}  // namespace tavrix
