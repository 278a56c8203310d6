// The running window's doorbell: a second start of the desktop program
// rings it instead of starting another agent, and the window comes forward.
// A Unix socket in the configuration folder, which only its user can reach.
#pragma once

#include <functional>
#include <string>

namespace tavrix::gtkshell {

// The doorbell of the agent that holds folder.
std::string raiseSocketPath(const std::string& folder);

// Listens at path (replacing what a crashed agent left there) and calls
// onRing on the GTK main loop for each ring; problems are logged. The
// caller holds the folder's lock, so no live agent listens there.
void listenForRaise(const std::string& path, std::function<void()> onRing);

// Rings the doorbell at path; false when no window answers.
bool ringRaise(const std::string& path);

}  // namespace tavrix::gtkshell
