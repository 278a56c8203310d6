// Ctrl-C and the like for a program on a terminal: each request calls
// onStop on a thread of its own. Called before any other thread starts
// (POSIX delivers the signals only to the watcher it sets up).
#pragma once

#include <functional>

namespace tavrix {

void watchStopRequests(std::function<void()> onStop);

}  // namespace tavrix
