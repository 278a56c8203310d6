// tavrix-sync-agent on Windows: the tray program. Its one argument,
// --minimized, is what the start-at-login entry passes.
#include <string>

#include "main/entry.h"
#include "shell/win32/tray_shell.h"
#include "store/config.h"

int main(int argc, char** argv) {
  auto minimized = tavrix::parseDesktopArgs(argc, argv);
  if (!minimized) return 2;
  auto configDir = tavrix::store::DefaultConfigDir();
  const tavrix::win32shell::TrayOptions tray{
      .minimized = *minimized,
      .configDir = configDir ? *configDir : std::string(),
  };
  tavrix::App::Options opts;
  if (auto self = tavrix::win32shell::programPath(); !self.empty())
    opts.startAtLoginCommand = {self, std::string(tavrix::kMinimizedFlag)};
  return tavrix::runProcess(
      [&](tavrix::App& app) { return tavrix::win32shell::runTrayShell(app, tray); },
      std::move(opts), tavrix::win32shell::openRunningWindow);
}
