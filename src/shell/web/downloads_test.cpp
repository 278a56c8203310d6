/*
 * Runs reserveDownload on a real temporary folder and compares each returned path with a table.
 */
#include "shell/web/downloads.h"

#include <random>

#include <gtest/gtest.h>

namespace tavrix::webshell {
namespace {

namespace fs = std::filesystem;

TEST(Downloads, NumbersTakenNamesAndKeepsFilesInsideTheFolder) {
  fs::path dir =
      fs::temp_directory_path() / ("downloads-" + std::to_string(std::random_device{}())) / "sub";
  fs::remove_all(dir.parent_path());

  // Row order matters: earlier files stay, so repeats get numbers. For "../../etc/passwd" the
  // slashes go first, giving ".._.._etc_passwd"; then the first dot becomes an underscore and the
  // name no longer starts with a dot.
  struct Case {
    const char* suggested;
    const char* want;
  } cases[] = {
      {"report-job1.csv", "report-job1.csv"},
      {"report-job1.csv", "report-job1 (1).csv"},
      {"report-job1.csv", "report-job1 (2).csv"},
      {"noext", "noext"},
      {"noext", "noext (1)"},
      {"../../etc/passwd", "_._.._etc_passwd"},
      {"a\\b.csv", "a_b.csv"},
      {"", "download"},
  };
  for (const auto& c : cases) {
    auto p = reserveDownload(dir, c.suggested);
    ASSERT_TRUE(p) << c.suggested << ": " << p.error().text();
    EXPECT_EQ(*p, dir / c.want) << c.suggested;
    EXPECT_TRUE(fs::is_regular_file(*p));
  }
  fs::remove_all(dir.parent_path());
}

}  // namespace
}  // namespace tavrix::webshell
