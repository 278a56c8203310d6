// The process entry shared by the desktop program and the web shell: log
// set-up, the one App, the shell, and "Error: " when the shell fails.
#pragma once

#include <functional>
#include <memory>

#include "app/app.h"
#include "applog/rotating_writer.h"
#include "base/error.h"

namespace tavrix {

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

// Runs the whole process around runShell, which returns when the window has
// closed. Always returns 0: a shell failure is reported, not an exit status.
int runProcess(const std::function<Status(App&)>& runShell, App::Options opts = {});

}  // namespace tavrix
