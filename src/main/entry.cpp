/*
 * Holds the start-up steps shared by the program's shells: claim the configuration folder, open
 * the log, create the App and run the shell on it. The claim comes first and is held until the run
 * ends, so a second process on the same folder is turned away before it touches the log.
 */
#include "main/entry.h"

#include <cstdio>
#include <filesystem>

#include <fmt/core.h>

#include "applog/log.h"
#include "applog/startup_trace.h"
#include "base/fs.h"
#include "store/config.h"

namespace tavrix {

namespace {
constexpr int64_t kLogMaxBytes = int64_t{5} * 1024 * 1024;
constexpr int kLogKeep = 3;
constexpr const char* kLockFile = "agent.lock";
}  // namespace

ProcessLog::ProcessLog(bool toStderr) {
  if (auto dir = store::DefaultConfigDir()) {
    if (auto w = applog::Writer::open(*dir + "/logs", kLogMaxBytes, kLogKeep))
      writer_ = std::move(*w);
  }
  // Without a folder or a log file the current output stays in place, and the process runs on.
  if (!writer_) return;
  applog::Writer* w = writer_.get();
  // The sink holds a bare pointer that writer_ owns, so it must not be used after the writer is
  // gone.
  applog::Sink file = [w](std::span<const char> p) { return w->write(p).has_value(); };
  applog::setOutput(toStderr ? applog::tee({file, applog::stderrSink()}) : file);
}

ProcessLog::~ProcessLog() {
  if (!writer_) return;
  // Output is redirected before the close, so that later messages do not go to a closed writer.
  applog::setOutput(applog::stderrSink());
  (void)writer_->close();
}

// No value means a bad argument, already reported on stderr; otherwise the result tells whether to
// start minimized.
std::optional<bool> parseDesktopArgs(int argc, const char* const* argv) {
  bool minimized = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == kMinimizedFlag) {
      minimized = true;
      continue;
    }
    fmt::print(stderr, "Error: unknown argument \"{}\"; usage: tavrix-sync-agent [{}]\n", argv[i],
               kMinimizedFlag);
    return std::nullopt;
  }
  return minimized;
}

// Only busy stops the process. On other failures the lock stays empty, busy stays false and
// runProcess carries on.
FolderClaim claimConfigFolder() {
  FolderClaim claim;
  auto dir = store::DefaultConfigDir();
  if (!dir) return claim;  // start-up reports it
  claim.folder = *dir;
  // The folder must exist first, because the lock file is created inside it.
  if (auto st = makeDirs(*dir, 0700); !st) {
    fmt::print(stderr, "startup: create config dir: {}\n", st.error().text());
    return claim;
  }
  auto lock = InstanceLock::tryAcquire(utf8Of(pathOf(*dir) / kLockFile));
  if (!lock) {
    fmt::print(stderr, "startup: lock the configuration folder: {}\n", lock.error().text());
  } else if (*lock) {
    claim.lock = std::move(*lock);
  } else {
    // The attempt itself worked but gave no lock: another process holds it.
    claim.busy = true;
  }
  return claim;
}

int refuseSecondAgent(const std::string& folder) {
  fmt::print(stderr, "Error: another Tavrix Sync Agent is using {}; close it first\n", folder);
  return 2;
}

int runProcess(const std::function<Status(App&)>& runShell, App::Options opts,
               const std::function<int(const std::string& folder)>& alreadyRunning) {
  applog::traceStartup("main");
  // Before the log: a second agent must not even rotate the first one's.
  FolderClaim claim = claimConfigFolder();
  if (claim.busy) return alreadyRunning(claim.folder);
  // Declared after the claim and so destroyed before it: the log is closed while the folder is
  // still claimed.
  ProcessLog logging;
  applog::traceStartup("log open");
  // The App is never destroyed: a sync still running when the window closes
  // is neither cancelled nor awaited, it simply ends with the process.
  App* app = new App(std::move(opts));  // NOLINT(cppcoreguidelines-owning-memory)
  applog::traceStartup("app made");
  if (auto st = runShell(*app); !st) {
    std::string msg = "Error: " + st.error().text() + "\n";
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    std::fflush(stderr);
  }
  return 0;
}

}  // namespace tavrix
