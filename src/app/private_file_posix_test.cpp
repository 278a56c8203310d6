/*
 * Checks that the owner can read and write a saved file and that others can at most read it: 0600
 * and 0644 both pass.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/test_support.h"

namespace tavrix {

void expectPrivateFile(const std::filesystem::path& p) {
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
  EXPECT_EQ(st.st_mode & 0600, 0600u) << p;
  EXPECT_EQ(st.st_mode & 0133, 0u) << p << ": no execute bits and no write for others";
}

}  // namespace tavrix
