/*
 * Tests the store where POSIX behaves in its own way: permission bits, a failed sync, the config
 * folder, empty variables and the keyring. It also defines the expectMode that test_platform.h
 * declares. The fixture hands file tests a random path under the temporary folder, and its write()
 * creates the parent folders.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "base/env.h"
#include "store/config.h"
#include "store/credentials.h"
#include "store/test_platform.h"
#include "store/token_store_check.h"

namespace tavrix::store {

// Stands outside the unnamed namespace so that other test files can link to it. The mask drops the
// file type bits, and stat follows links.
void expectMode(const std::filesystem::path& p, unsigned mode) {
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
  EXPECT_EQ(st.st_mode & 0777, mode) << p;
}

namespace {

namespace fs = std::filesystem;

class PosixConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("config-posix-" + std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string read(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static void write(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << s;
  }
  fs::path dir_;
};

// The iterator's own descriptor is counted too, but equally in each call, so two counts can be
// compared to find a leak.
int openFiles() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) n++;
  return n;
}

TEST_F(PosixConfigTest, FailedSyncClosesTheFileAndKeepsTheOldOne) {
  write(dir_ / "config.json", "{}");
  // /dev/null takes writes but refuses fsync.
  fs::create_symlink("/dev/null", dir_ / "config.json.tmp");
  int before = openFiles();
  auto st = SaveConfig(dir_.string(), "u", "h", 1, "");
  ASSERT_FALSE(st);
  // rfind from position 0 can match only at the start, so this checks a prefix and leaves the
  // system's reason open.
  EXPECT_EQ(
      st.error().text().rfind("write config: write " + (dir_ / "config.json.tmp").string(), 0), 0u)
      << st.error().text();
  EXPECT_EQ(openFiles(), before);
  EXPECT_EQ(read(dir_ / "config.json"), "{}");
  // symlink_status looks at the link itself and not at /dev/null behind it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "config.json.tmp")));

  // With the link gone, the same save goes through, so a failure does not block the next try.
  ASSERT_TRUE(SaveConfig(dir_.string(), "u", "h", 1, ""));
  EXPECT_EQ(openFiles(), before);
  EXPECT_EQ(read(dir_ / "config.json"), encodeConfig({"u", "h", 1, ""}));
}

TEST(Config, DefaultConfigDir) {
  auto oldXdg = getEnv("XDG_CONFIG_HOME");
  setEnv("XDG_CONFIG_HOME", "/tmp/xdg");
  EXPECT_EQ(*DefaultConfigDir(), "/tmp/xdg/TavrixSyncAgent");
  // A relative XDG_CONFIG_HOME is an error; it does not fall back to HOME.
  setEnv("XDG_CONFIG_HOME", "relative");
  EXPECT_FALSE(DefaultConfigDir());
  unsetEnv("XDG_CONFIG_HOME");
  std::string home = getEnv("HOME").value_or("");
  unsetEnv("HOME");
  auto none = DefaultConfigDir();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text().rfind("resolve user config dir: ", 0), 0u);
  setEnv("HOME", "/home/u");
  EXPECT_EQ(*DefaultConfigDir(), "/home/u/.config/TavrixSyncAgent");
  setEnv("HOME", home);
  // If the variable was unset before the test, it stays unset.
  if (oldXdg) setEnv("XDG_CONFIG_HOME", *oldXdg);
}

// Only POSIX can hold a variable set to nothing; a .env file leaves it so.
TEST_F(PosixConfigTest, DotEnvKeepsAVariableSetEmpty) {
  setEnv("TVX_EMPTY", "");
  write(dir_ / ".env", "TVX_EMPTY=overwritten\n");
  LoadDotEnv((dir_ / ".env").string());
  EXPECT_EQ(getEnv("TVX_EMPTY"), "");
  unsetEnv("TVX_EMPTY");
}

TEST(TokenStore, SecretServiceBackend) {
  if (std::getenv("TAVRIX_KEYRING_AVAILABLE") == nullptr)
    GTEST_SKIP() << "needs a session bus with an unlocked keyring (scripts/test provides one)";
  exerciseTokenStore(newPlatformStore());
  // A second store object sees what the first saved: the keyring holds it.
  TokenStore a(newPlatformStore(), "https://persist.example");
  ASSERT_TRUE(a.SaveToken("survives"));
  TokenStore b(newPlatformStore(), "https://persist.example");
  EXPECT_EQ(*b.LoadToken(), "survives");
  ASSERT_TRUE(b.DeleteToken());
}

}  // namespace
}  // namespace tavrix::store
