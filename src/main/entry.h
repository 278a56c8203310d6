// The process entry shared by the desktop program and the web shell: log
// set-up, the one App, the shell, and "Error: " when the shell fails.
#pragma once

#include <functional>

#include "app/app.h"
#include "base/error.h"

namespace tavrix {

// Runs the whole process around runShell, which returns when the window has
// closed. Always returns 0: a shell failure is reported, not an exit status.
int runProcess(const std::function<Status(App&)>& runShell, App::Options opts = {});

}  // namespace tavrix
