#pragma once

#include <string_view>

namespace tavrix::gtkshell {

// The script injected at document start that defines window.agentBridge
// over the window's message handler "agentBridge", and the page-side half
// of drag regions.
std::string_view bridgeRuntime();

}  // namespace tavrix::gtkshell
