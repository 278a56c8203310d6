// tavrix-sync-agent-web: the agent behind the loopback web shell, or with
// --sync-once one run on the terminal and no page.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "main/entry.h"
#include "main/sync_once.h"
#include "shell/web/web_shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (std::ranges::find(args, "--sync-once") != args.end()) {
    if (args.size() != 1) {
      fmt::print(stderr, "Error: --sync-once takes no other arguments\n");
      return tavrix::kSyncOnceCannotStart;
    }
    return tavrix::runSyncOnce();
  }
  auto opts = tavrix::webshell::parseArgs(args);
  if (!opts) {
    fmt::print(stderr, "Error: {}\n", opts.error().text());
    return 2;
  }
  tavrix::App::Options appOpts;
  appOpts.autoSyncInterval = opts->testAutoSyncInterval;
  return tavrix::runProcess(
      [&](tavrix::App& app) { return tavrix::webshell::runWebShell(app, *opts); },
      std::move(appOpts), tavrix::refuseSecondAgent);
}
