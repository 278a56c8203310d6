#include "base/file.h"

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

TEST(File, WriteThenReadBackAndHash) {
  fs::path p = fs::temp_directory_path() / ("file-test-" + std::to_string(std::random_device{}()));
  auto w = FileWriter::create(p.string(), 0600);
  ASSERT_TRUE(w) << w.error().text();
  ASSERT_TRUE((*w)->write(std::string_view("hello ")));
  ASSERT_TRUE((*w)->write(std::string_view("world")));
  ASSERT_TRUE((*w)->sync());
  ASSERT_TRUE((*w)->close());
  ASSERT_TRUE((*w)->close());  // twice is harmless
  EXPECT_EQ(*fileSize(p.string()), 11);

  auto r = FileReader::open(p.string());
  ASSERT_TRUE(r);
  HashingReader h(**r);
  auto all = readAll(h);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, "hello world");
  EXPECT_EQ(h.bytes(), 11);
  EXPECT_EQ(h.hexDigest(), "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9");
  // Windows keeps an open file from being removed.
  ASSERT_TRUE((*r)->close());
  fs::remove(p);
}

TEST(File, EmptyHashAndErrors) {
  Sha256 empty;
  EXPECT_EQ(empty.hexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  auto missing = FileReader::open("/nonexistent/x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open /nonexistent/x: no such file or directory");
  EXPECT_FALSE(FileWriter::create("/nonexistent/x", 0600));
}

}  // namespace
}  // namespace tavrix
