// The desktop window: a GTK 3 window with a WebKitGTK view showing the
// embedded page, bridged to the core.
//
// Threads: GTK runs on the thread that calls runGtkShell. Each call from the
// page runs on a worker thread of its own, so calls overlap; replies and
// events reach the page only through the UI thread's idle queue, in the
// order they were posted.
#pragma once

#include <string>

#include "app/app.h"
#include "base/error.h"
#include "bridge/core.h"
#include "shell/gtk/window_options.h"

namespace tavrix::gtkshell {

// Opens the window, runs the start-up hook once, loads the page and returns
// when the window has closed. Fails at once when there is no display.
Status runGtkShell(bridge::Core core, const WindowOptions& opts);
Status runGtkShell(App& app, const WindowOptions& opts);

// A second start of the program: brings the window of the agent holding
// folder forward and returns 0, or says that another agent holds the
// folder and returns 2 when it has no window to bring.
int raiseRunningWindow(const std::string& folder);

}  // namespace tavrix::gtkshell
