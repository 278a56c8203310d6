/*
 * Checks the file calls where Windows differs: names outside ASCII, moves onto a file that is
 * closed or held open, deletion of an open file, and the wording of system errors. The WindowsFile
 * tests work in a fresh folder and use put and get to write and read whole files through
 * FileWriter and FileReader, leaving no handle open between steps. The last test needs no folder
 * and checks the text conversions alone.
 */
#include <windows.h>

#include <cctype>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/fs.h"
#include "base/win32.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

class WindowsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A user's folder with spaces and letters outside ASCII, as UTF-8.
    dir_ = win32::narrow(fs::temp_directory_path().wstring()) + "/Dévi Ñame テスト " +
           std::to_string(std::random_device{}());
    // dir_ itself does not exist yet; makeDirs creates it on the way to sub.
    ASSERT_TRUE(makeDirs(dir_ + "/sub", 0700));
  }
  void TearDown() override { fs::remove_all(fs::path(win32::widen(dir_))); }

  // Closes the file before returning, since a file still open here would block the moves and
  // deletions that follow.
  Status put(const std::string& path, std::string_view text) {
    auto w = FileWriter::create(path, 0600);
    if (!w) return fail(w.error());
    if (auto st = (*w)->write(text); !st) return st;
    if (auto st = (*w)->sync(); !st) return st;
    return (*w)->close();
  }
  // An error comes back as text in angle brackets, so a failed comparison shows the reason. The
  // reader closes as it goes out of scope.
  std::string get(const std::string& path) {
    auto r = FileReader::open(path);
    if (!r) return "<" + r.error().text() + ">";
    auto all = readAll(**r);
    return all ? *all : "<" + all.error().text() + ">";
  }

  std::string dir_;
};

TEST_F(WindowsFile, WideNamesRoundTrip) {
  std::string p = dir_ + "/sub/Zahlung März.json";
  ASSERT_TRUE(put(p, "ok"));
  EXPECT_EQ(get(p), "ok");
  EXPECT_EQ(*fileSize(p), 2);
  // Looks the name up through its wide form, which shows that the file has the intended name on
  // disk; a name mangled the same way by put and get would pass the checks above.
  EXPECT_TRUE(fs::exists(fs::path(win32::widen(p))));
  ASSERT_TRUE(syncFile(p));
  ASSERT_TRUE(syncDir(dir_));

  auto tmp = FileWriter::createTemp(dir_, "spool-");
  ASSERT_TRUE(tmp) << tmp.error().text();
  EXPECT_TRUE((*tmp)->path().starts_with(dir_ + "/spool-"));
  ASSERT_TRUE((*tmp)->close());
}

TEST_F(WindowsFile, MoveReplacesAClosedFile) {
  ASSERT_TRUE(put(dir_ + "/new", "new"));
  ASSERT_TRUE(put(dir_ + "/sub/old", "old"));
  ASSERT_TRUE(moveFile(dir_ + "/new", dir_ + "/sub/old", 0600));
  EXPECT_EQ(get(dir_ + "/sub/old"), "new");
  EXPECT_FALSE(fs::exists(fs::path(win32::widen(dir_ + "/new"))));
}

// Another program holding the target open: the move fails with a sentence
// and nothing is lost; once it lets go, the move goes through.
TEST_F(WindowsFile, MoveOverAFileHeldOpenFailsAndKeepsBoth) {
  ASSERT_TRUE(put(dir_ + "/new", "new"));
  ASSERT_TRUE(put(dir_ + "/held", "held"));
  // Share mode 0 refuses all other opens of the file while h lives, so its content is read only
  // after CloseHandle.
  HANDLE h = CreateFileW(win32::widen(dir_ + "/held").c_str(), GENERIC_READ, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto st = moveFile(dir_ + "/new", dir_ + "/held", 0600);
  ASSERT_FALSE(st);
  // moveFile names the target, the file that is in the way.
  EXPECT_TRUE(st.error().text().starts_with("rename " + dir_ + "/held: ")) << st.error().text();
  EXPECT_EQ(get(dir_ + "/new"), "new");
  CloseHandle(h);
  EXPECT_EQ(get(dir_ + "/held"), "held");
  // The same call as before, so the failed move must have left the source usable.
  ASSERT_TRUE(moveFile(dir_ + "/new", dir_ + "/held", 0600));
  EXPECT_EQ(get(dir_ + "/held"), "new");
}

TEST_F(WindowsFile, AFileOpenForWritingCannotBeDeleted) {
  auto w = FileWriter::create(dir_ + "/open", 0600);
  ASSERT_TRUE(w);
  // The runtime's open shares reading and writing but not deletion, so DeleteFileW fails until the
  // writer is closed.
  EXPECT_FALSE(DeleteFileW(win32::widen(dir_ + "/open").c_str()));
  ASSERT_TRUE((*w)->close());
  EXPECT_TRUE(DeleteFileW(win32::widen(dir_ + "/open").c_str()));
}

TEST(WindowsText, Utf16RoundTripAndErrors) {
  EXPECT_EQ(win32::narrow(win32::widen("Zahlung März テスト")), "Zahlung März テスト");
  EXPECT_EQ(win32::widen("ä"), L"\u00e4");
  auto e = win32::error("open", "C:/x", ERROR_FILE_NOT_FOUND);
  // Windows' sentence, not its number; lower-cased, without the full stop.
  ASSERT_TRUE(e.text().starts_with("open C:/x: ")) << e.text();
  EXPECT_GT(e.text().size(), std::string("open C:/x: ").size());
  // The prefix "open C:/x: " is 11 characters long, so index 11 is the first letter of Windows'
  // sentence.
  EXPECT_TRUE(std::islower(static_cast<unsigned char>(e.text()[11]))) << e.text();
  EXPECT_NE(e.text().back(), '.');
  EXPECT_EQ(e.text().find_first_of("\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrix
