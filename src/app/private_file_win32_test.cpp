/*
 * Checks that the saved path exists, is not a folder and is not marked read-only; access lists are
 * not looked at.
 */
#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/test_support.h"

namespace tavrix {

void expectPrivateFile(const std::filesystem::path& p) {
  DWORD attrs = GetFileAttributesW(p.c_str());
  ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES) << p;
  EXPECT_EQ(attrs & FILE_ATTRIBUTE_DIRECTORY, 0u) << p;
  EXPECT_EQ(attrs & FILE_ATTRIBUTE_READONLY, 0u) << p << ": the user may write it";
}

}  // namespace tavrix
