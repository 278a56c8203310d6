// The desktop program on Windows: the core behind the loopback web shell,
// a tray icon with "Open Tavrix Sync Agent", "Sync now" and "Quit", and the
// page in a window that a PageWindow opens. Closing that window leaves the
// agent in the tray.
//
// Threads: the tray's hidden window and its messages run on the thread
// that calls runTrayShell; the web shell serves on a thread of its own.
// Other threads reach the tray only by posting to its window.
#pragma once

#include <string>

#include "app/app.h"
#include "base/error.h"

namespace tavrix::win32shell {

struct TrayOptions {
  bool minimized = false;  // in the tray only, the page not opened
  std::string configDir;   // where the browser profile of the page lives
};

// Serves the page and shows the tray icon until "Quit", or until the core
// quits (QuitForUpdate). Closing the tray's window, as taskkill and the
// installer do, is "Quit".
Status runTrayShell(App& app, const TrayOptions& opts);

// A second start of the program: asks the agent holding folder to open its
// page and returns 0, or says that another agent holds the folder and
// returns 2 when no tray answers.
int openRunningWindow(const std::string& folder);

// This program's full path, for the start-at-login entry; empty when
// Windows cannot say.
std::string programPath();

}  // namespace tavrix::win32shell
