/*
 * Tests how preferences are saved to and loaded from preferences.json. The fixture gives a test
 * its own path under the temporary folder and clears it without creating it, so a test starts with
 * no folder until write() or a save makes one.
 */
#include "store/preferences.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "store/config.h"
#include "store/test_platform.h"

namespace tavrix::store {
namespace {

namespace fs = std::filesystem;

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("prefs-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& s) {
    fs::create_directories(dir_);
    // The temporary stream closes at the end of the statement, so the text is on file before a
    // test loads it.
    std::ofstream(dir_ / "preferences.json") << s;
  }
  fs::path dir_;
};

TEST_F(PreferencesTest, MissingFileMeansEverythingOffAndWritesNothing) {
  auto p = LoadPreferences(dir_.string());
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_FALSE(p->AutoSync);
  EXPECT_FALSE(p->StartAtLogin);
  EXPECT_EQ(p->AutoSyncMinutes, 30);
  EXPECT_FALSE(fs::exists(dir_ / "preferences.json"));
}

TEST_F(PreferencesTest, SavedFileIsPrivateReadsBackAndLeavesConfigAlone) {
  ASSERT_TRUE(SaveConfig(dir_.string(), "https://a.example", "h", 9001, ""));
  // The config's bytes are kept so that the whole file can be compared after the preferences are
  // saved beside it.
  std::ifstream before(dir_ / "config.json");
  std::stringstream cfg;
  cfg << before.rdbuf();

  ASSERT_TRUE(SavePreferences(dir_.string(),
                              {.AutoSync = true, .AutoSyncMinutes = 60, .StartAtLogin = true}));
  expectMode((dir_ / "preferences.json"), 0600);
  EXPECT_FALSE(fs::exists(dir_ / "preferences.json.tmp"));
  auto p = LoadPreferences(dir_.string());
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->AutoSync);
  EXPECT_EQ(p->AutoSyncMinutes, 60);
  EXPECT_TRUE(p->StartAtLogin);

  std::ifstream after(dir_ / "config.json");
  std::stringstream cfg2;
  cfg2 << after.rdbuf();
  EXPECT_EQ(cfg2.str(), cfg.str());
  auto c = LoadConfig(dir_.string());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->TallyPort, 9001);
}

TEST_F(PreferencesTest, ReadsLeniently) {
  struct Case {
    std::string text;
    bool ok;
    bool autoSync;
    int minutes;
  };
  // Key case does not matter and unknown keys are skipped. 7 minutes falls back to 30 while
  // autoSync from the same file still counts, and null leaves the default. A wrong type or broken
  // JSON fails the load, so the last two columns of those rows are not checked.
  for (const Case& c : std::vector<Case>{
           {R"({"AUTOSYNC": true, "autoSyncMinutes": 15, "fromANewerAgent": [1]})", true, true, 15},
           {R"({"autoSync": true, "autoSyncMinutes": 7})", true, true, 30},
           {R"({"autoSync": null})", true, false, 30},
           {R"({"autoSync": "yes"})", false, false, 0},
           {"not json", false, false, 0},
       }) {
    write(c.text);
    auto p = LoadPreferences(dir_.string());
    ASSERT_EQ(p.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(p->AutoSync, c.autoSync) << c.text;
    EXPECT_EQ(p->AutoSyncMinutes, c.minutes) << c.text;
  }
}

}  // namespace
}  // namespace tavrix::store
