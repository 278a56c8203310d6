// Shared ground for App tests: FolderTest, a whole-file reader, and what
// each platform checks of a file kept for the user alone.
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

// The file is the user's own to read and write, and no one else's where the
// platform says so in the file's mode (on Windows the user's profile folder
// keeps others out; the file must just not be read-only).
void expectPrivateFile(const std::filesystem::path& p);

}  // namespace tavrix
