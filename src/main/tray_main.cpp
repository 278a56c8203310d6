// tavrix-sync-agent on Windows: the tray program. Its one argument,
// --minimized, is what the start-at-login entry passes.
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "main/entry.h"
#include "shell/win32/tray_shell.h"
#include "store/config.h"

namespace {
constexpr std::string_view kMinimized = "--minimized";
}  // namespace

int main(int argc, char** argv) {
  bool minimized = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == kMinimized) {
      minimized = true;
      continue;
    }
    fmt::print(stderr, "Error: unknown argument \"{}\"; usage: tavrix-sync-agent [--minimized]\n",
               argv[i]);
    return 2;
  }
  auto configDir = tavrix::store::DefaultConfigDir();
  const tavrix::win32shell::TrayOptions tray{
      .minimized = minimized,
      .configDir = configDir ? *configDir : std::string(),
  };
  tavrix::App::Options opts;
  if (auto self = tavrix::win32shell::programPath(); !self.empty())
    opts.startAtLoginCommand = {self, std::string(kMinimized)};
  return tavrix::runProcess(
      [&](tavrix::App& app) { return tavrix::win32shell::runTrayShell(app, tray); },
      std::move(opts), tavrix::win32shell::openRunningWindow);
}
