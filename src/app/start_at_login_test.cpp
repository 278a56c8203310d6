/*
 * Checks the autostart entry at two levels: the quoting and folder helpers called directly, then
 * the whole toggle through App. The App tests run against a temporary folder, with XDG_CONFIG_HOME
 * pointed into it so that the real user's autostart folder is left alone. They compare three
 * things after each step: the call's result, the entry on disk and the stored preference.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/autostart.h"
#include "app/test_support.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// Two layers of escaping meet here. For a"b, quoting first gives a\"b, then the string value's own
// escape doubles the backslash, giving a\\"b; a lone backslash thus ends up as four. A percent
// sign is doubled because Exec uses it to start field codes, but doubling alone does not call for
// quotes.
TEST(Autostart, ExecArgumentsQuotedPerTheDesktopEntryRules) {
  struct Case {
    const char* arg;
    const char* want;  // as it appears in the file
  } cases[] = {
      {"/usr/bin/tavrix-sync-agent", "/usr/bin/tavrix-sync-agent"},
      {"--minimized", "--minimized"},
      {"/opt/Tavrix Agent/bin", R"("/opt/Tavrix Agent/bin")"},
      {"/opt/it's", R"("/opt/it's")"},
      // The string value's escapes apply to the quoting's backslashes too.
      {R"(/opt/a"b)", R"("/opt/a\\"b")"},
      {"/opt/$HOME`x`", R"("/opt/\\$HOME\\`x\\`")"},
      {R"(/opt/a\b)", R"("/opt/a\\\\b")"},
      {"/opt/100%", "/opt/100%%"},
      {"/opt/50% off", R"("/opt/50%% off")"},
      {"/opt/new\nline", R"("/opt/new\nline")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(execArgument(c.arg), c.want) << c.arg;
}

// Sets or unsets an environment variable for one scope and puts the earlier state back at its end,
// including the case where it was not set. Nested instances for the same name unwind correctly
// because locals are destroyed in reverse order.
class EnvVar {
 public:
  EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied into a string, since the pointer from getenv may not survive the setenv or unsetenv
    // below.
    if (const char* v = std::getenv(name)) old_ = v;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  // A copy would restore the variable a second time, possibly after a later change.
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  // Not copied: the name must outlive the object, as the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Autostart, FolderFollowsXdgConfigHomeElseHome) {
  EnvVar home("HOME", "/home/u");
  {
    EnvVar xdg("XDG_CONFIG_HOME", "/x/cfg");
    EXPECT_EQ(*autostartPath("a"), "/x/cfg/autostart/a.desktop");
  }
  // An unset or relative value is passed over in favour of .config under HOME.
  for (const std::optional<std::string>& unusable :
       {std::optional<std::string>{}, {""}, {"rel/cfg"}}) {
    EnvVar xdg("XDG_CONFIG_HOME", unusable);
    EXPECT_EQ(*autostartPath("a"), "/home/u/.config/autostart/a.desktop");
  }
  // Shadows the HOME set at the top; with neither variable usable there is no folder to name, so
  // an error is expected.
  EnvVar noHome("HOME", std::nullopt);
  EnvVar xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_FALSE(autostartPath("a"));
}

class StartAtLoginTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    xdg_.emplace("XDG_CONFIG_HOME", (dir_ / "xdg").string());
  }
  void TearDown() override {
    // Put back before the base fixture's teardown, the reverse of the order in SetUp.
    xdg_.reset();
    AppFixture::TearDown();
  }
  // Each call uses the same cfg folder, so a second App sees the preferences the first one saved,
  // while the credentials start afresh in memory.
  std::unique_ptr<App> start(std::vector<std::string> command) {
    App::Options o{(dir_ / "cfg").string(), std::make_shared<store::MemoryStore>()};
    o.startAtLoginCommand = std::move(command);
    auto app = std::make_unique<App>(std::move(o));
    app->startup(nullptr);
    return app;
  }
  fs::path entry() const { return dir_ / "xdg" / "autostart" / "tavrix-sync-agent.desktop"; }

  std::optional<EnvVar> xdg_;
};

TEST_F(StartAtLoginTest, TheToggleWritesAndRemovesTheAutostartEntry) {
  auto app = start({"/opt/Tavrix Agent/tavrix-sync-agent", "--minimized"});
  EXPECT_EQ(app->GetStartAtLogin(), false);
  EXPECT_FALSE(fs::exists(entry()));

  ASSERT_EQ(app->SetStartAtLogin(true), true);
  EXPECT_EQ(read(entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tavrix Sync Agent\n"
            "Comment=Syncs Tally data to Tavrix.\n"
            "Exec=\"/opt/Tavrix Agent/tavrix-sync-agent\" --minimized\n"
            "Icon=tavrix-sync-agent\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_NE(read(dir_ / "cfg" / "preferences.json").find("\"startAtLogin\": true"),
            std::string::npos);

  // A later start from elsewhere points the entry at the program that runs.
  app.reset();
  // The preference is still on from the first App, so start-up alone must rewrite Exec, without
  // another call to SetStartAtLogin.
  app = start({"/usr/bin/tavrix-sync-agent", "--minimized"});
  EXPECT_EQ(app->GetStartAtLogin(), true);
  EXPECT_NE(read(entry()).find("\nExec=/usr/bin/tavrix-sync-agent --minimized\n"),
            std::string::npos);

  ASSERT_EQ(app->SetStartAtLogin(false), false);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(app->GetStartAtLogin(), false);
  EXPECT_EQ(app->SetStartAtLogin(false), false) << "switching off twice is fine";
}

TEST_F(StartAtLoginTest, APreferenceThatCannotBeSavedLeavesNoEntry) {
  auto app = start({"/usr/bin/tavrix-sync-agent", "--minimized"});
  fs::create_directories(dir_ / "cfg" / "preferences.json");  // the rename cannot replace a folder
  EXPECT_FALSE(app->SetStartAtLogin(true));
  // The entry is written before the save is tried, so its absence shows that the undo step ran.
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(app->GetStartAtLogin(), false);
}

TEST_F(StartAtLoginTest, NotOfferedWithoutADesktopWindow) {
  auto app = start({});
  // Both calls are made before the loop body runs, so the check after the loop also covers the
  // refused attempt to switch on.
  for (auto r : {app->GetStartAtLogin(), app->SetStartAtLogin(true)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "start at login is only available in the desktop window");
  }
  EXPECT_FALSE(fs::exists(entry()));
}

}  // namespace
}  // namespace tavrix
