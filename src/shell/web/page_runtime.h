#pragma once

#include <string>
#include <string_view>

namespace tavrix::webshell {

// index.html with the bridge runtime that defines window.agentBridge over
// the web shell's endpoints, placed before any of the page's own scripts.
std::string pageWithRuntime(std::string_view indexHTML);

}  // namespace tavrix::webshell
