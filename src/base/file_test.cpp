/*
 * Runs the file calls against real files in the temporary folder. The first test follows one file
 * from writer to hashing reader, the second covers an empty hash and a missing folder, and the
 * third takes one file through replacing, appending, refusal, renaming and removal, each step
 * relying on the state the last one left.
 */
#include "base/file.h"

#include <cerrno>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

TEST(File, WriteThenReadBackAndHash) {
  // The random number keeps test runs that share the temporary folder off each other's files.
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
  // readAll pulls the bytes through h, so one pass gives the text, the count and the digest, which
  // covers both writes as one stream: 6 + 5 = 11 bytes.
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

// What an existing file becomes, and the errno callers branch on.
TEST(File, ExistingFilesAndWholeFileCalls) {
  fs::path dir =
      fs::temp_directory_path() / ("file-test-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  std::string p = (dir / "f").string();
  ASSERT_TRUE(writeFileAtomic(p, "one"));
  // The rename used up the temporary name.
  EXPECT_FALSE(fs::exists(p + ".tmp"));
  {
    auto w = FileWriter::create(p, 0600, Existing::append);
    ASSERT_TRUE(w && (*w)->write(std::string_view("+two")) && (*w)->close());
  }
  EXPECT_EQ(*readFile(p, 100), "one+two");
  // The name is taken, so this must fail before anything is emptied.
  auto taken = FileWriter::create(p, 0600, Existing::fail);
  ASSERT_FALSE(taken);
  EXPECT_EQ(errnoOf(taken.error()), EEXIST);
  EXPECT_EQ(*readFile(p, 100), "one+two") << "a refused create leaves the file alone";

  // The file holds 7 bytes, one over the limit.
  auto big = readFile(p, 6);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), p + ": larger than 6 bytes");

  ASSERT_TRUE(renameFile(p, p + "2"));
  auto gone = readFile(p, 100);
  ASSERT_FALSE(gone);
  EXPECT_EQ(errnoOf(gone.error()), ENOENT);
  EXPECT_EQ(errnoOf(renameFile(p, p + "3").error()), ENOENT);
  ASSERT_TRUE(removeFile(p + "2"));
  EXPECT_EQ(errnoOf(removeFile(p + "2").error()), ENOENT);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrix
