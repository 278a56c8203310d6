#include "app/autostart.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

// The Run key's command line reads back, through Windows' own rules, as the
// arguments it was made from.
TEST(Autostart, RunCommandLineQuotesAsWindowsReadsIt) {
  struct Case {
    std::vector<std::string> command;
    const char* want;
  } cases[] = {
      {{"C:\\Agent\\tavrix-sync-agent.exe", "--minimized"},
       R"(C:\Agent\tavrix-sync-agent.exe --minimized)"},
      {{"C:\\Users\\Dévi Ñame\\AppData\\Local\\Programs\\Tavrix Sync Agent\\tavrix-sync-agent.exe",
        "--minimized"},
       R"("C:\Users\Dévi Ñame\AppData\Local\Programs\Tavrix Sync Agent\tavrix-sync-agent.exe" --minimized)"},
      {{"C:\\a b\\", "say \"hi\"", ""}, R"("C:\a b\\" "say \"hi\"" "")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runCommandLine({"id", "n", "c", c.command}), c.want) << c.want;
}

}  // namespace
}  // namespace tavrix
