// The process entry shared by the desktop program and the web shell: log
// set-up, the one App, the shell, and "Error: " when the shell fails.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "applog/rotating_writer.h"
#include "base/error.h"
#include "base/instance_lock.h"

namespace tavrix {

// What the desktop program's start-at-login entry passes: keep to the tray
// or the taskbar, no window.
inline constexpr std::string_view kMinimizedFlag = "--minimized";

// The desktop program's arguments, --minimized its only one: whether it was
// given, or nothing after saying the usage on stderr (exit status 2).
std::optional<bool> parseDesktopArgs(int argc, const char* const* argv);

// The process logger for the life of this object: the rotating file in the
// configuration folder, then standard error when toStderr. Without the
// file, standard error only.
class ProcessLog {
 public:
  explicit ProcessLog(bool toStderr = true);
  ~ProcessLog();
  ProcessLog(const ProcessLog&) = delete;
  ProcessLog& operator=(const ProcessLog&) = delete;

 private:
  std::unique_ptr<applog::Writer> writer_;
};

// The configuration folder claimed for this process: one agent per folder.
struct FolderClaim {
  std::string folder;
  // Held for as long as this lives; empty when busy or when the lock could
  // not be had at all (the agent then runs unclaimed, as it did before).
  std::optional<InstanceLock> lock;
  // Another agent holds the folder: this one must leave it alone.
  bool busy = false;
};
// Takes the folder's lock (creating the folder); problems go to stderr.
FolderClaim claimConfigFolder();

// What a second web shell on a claimed folder does: says so on stderr, 2.
int refuseSecondAgent(const std::string& folder);

// Runs the whole process around runShell, which returns when the window has
// closed: 0, as a shell failure is reported, not an exit status. When
// another agent holds the configuration folder, nothing starts and
// alreadyRunning(folder) decides the exit status.
int runProcess(const std::function<Status(App&)>& runShell, App::Options opts,
               const std::function<int(const std::string& folder)>& alreadyRunning);

}  // namespace tavrix
