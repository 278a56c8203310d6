/*
 * Writes a real entry and removes it twice, with XDG_CONFIG_HOME pointed at a temporary folder so
 * that the user's own autostart folder stays untouched.
 */
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "app/autostart.h"
#include "base/env.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, EntryIsADesktopFileThatRemovalTakesAway) {
  fs::path dir =
      fs::temp_directory_path() / ("autostart-" + std::to_string(std::random_device{}()));
  // Kept so the end of the test can tell a variable that was unset from one that had a value, and
  // restore either.
  auto saved = getEnv("XDG_CONFIG_HOME");
  setEnv("XDG_CONFIG_HOME", dir.string());
  AutostartEntry e{"tavrix-test", "Tavrix", "Syncs.", {"/opt/agent", "--minimized"}};
  ASSERT_TRUE(writeAutostart(e));
  EXPECT_TRUE(fs::exists(dir / "autostart" / "tavrix-test.desktop"));
  ASSERT_TRUE(removeAutostart(e.id));
  EXPECT_FALSE(fs::exists(dir / "autostart" / "tavrix-test.desktop"));
  EXPECT_TRUE(removeAutostart(e.id)) << "removing what is not there succeeds";
  if (saved)
    setEnv("XDG_CONFIG_HOME", *saved);
  else
    unsetEnv("XDG_CONFIG_HOME");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrix
