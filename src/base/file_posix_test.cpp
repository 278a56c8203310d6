/*
 * Checks what needs a POSIX system: the permission bits of a created file, and the error of a
 * write to a full disk.
 */
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "base/file.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

TEST(File, CreatedWithTheModeAsked) {
  fs::path p = fs::temp_directory_path() / ("file-mode-" + std::to_string(std::random_device{}()));
  auto w = FileWriter::create(p.string(), 0600);
  ASSERT_TRUE(w) << w.error().text();
  ASSERT_TRUE((*w)->close());
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fs::remove(p);
}

// /dev/full opens like a normal file but refuses each write with ENOSPC, so the error must come
// from write, not from create.
TEST(File, FullDiskIsTheWritesOwnError) {
  auto full = FileWriter::create("/dev/full", 0600);
  ASSERT_TRUE(full);
  auto st = (*full)->write(std::string(1 << 16, 'x'));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("no space left on device"), std::string::npos)
      << st.error().text();
}

}  // namespace
}  // namespace tavrix
