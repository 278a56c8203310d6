// tavrix-sync-agent-web: the agent behind the loopback web shell.
#include <cstdio>
#include <string>
#include <vector>

#include "main/entry.h"
#include "shell/web/web_shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto opts = tavrix::webshell::parseArgs(args);
  if (!opts) {
    std::fprintf(stderr, "Error: %s\n", opts.error().text().c_str());
    return 2;
  }
  tavrix::App::Options appOpts;
  appOpts.autoSyncInterval = opts->testAutoSyncInterval;
  return tavrix::runProcess(
      [&](tavrix::App& app) { return tavrix::webshell::runWebShell(app, *opts); },
      std::move(appOpts));
}
