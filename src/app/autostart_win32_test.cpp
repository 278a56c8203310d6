/*
 * Writes, replaces and removes a value under the real Run key, reading it back through the
 * registry after each step rather than trusting the returned status.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "app/autostart.h"
#include "base/win32.h"

namespace tavrix {
namespace {

// What Windows reads at sign-in: the value under the user's Run key.
std::optional<std::string> runValue(const std::string& name) {
  wchar_t buf[2048];
  // The size is in bytes, not characters. RegGetValueW ends the string with a null, which narrow
  // relies on, and a value of another type counts as absent.
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                   win32::widen(name).c_str(), RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return win32::narrow(buf);
}

TEST(Autostart, EntryIsARunKeyValueThatRemovalTakesAway) {
  // The space forces quotes and the é has to survive the trip through UTF-16 and back.
  AutostartEntry e{
      "tavrix-test",
      "Tavrix",
      "Syncs.",
      {"C:\\Users\\Dévi\\AppData\\Local\\Programs\\Tavrix Sync Agent\\agent.exe", "--minimized"}};
  ASSERT_TRUE(writeAutostart(e));
  EXPECT_EQ(runValue("tavrix-test"), runCommandLine(e));
  e.command.back() = "--other";
  ASSERT_TRUE(writeAutostart(e)) << "a second write replaces the first";
  EXPECT_EQ(runValue("tavrix-test"), runCommandLine(e));
  ASSERT_TRUE(removeAutostart(e.id));
  EXPECT_FALSE(runValue("tavrix-test"));
  EXPECT_TRUE(removeAutostart(e.id)) << "removing what is not there succeeds";
}

}  // namespace
}  // namespace tavrix
