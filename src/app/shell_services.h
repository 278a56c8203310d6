// What the core asks of the window shell, whichever shell runs it (the GTK
// window, the loopback web shell, later WebView2). The shell hands this to
// App::startup; the events for the page go through it.
#pragma once

#include <string>

#include "base/error.h"
#include "base/json.h"

namespace tavrix {

class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // Sends a named event with one JSON payload to every page handler.
  // Callable from any thread.
  virtual void emit(const std::string& name, const json& payload) = 0;
  // Asks the user where to save a file; an empty path when cancelled.
  virtual Result<std::string> saveFileDialog(const std::string& title,
                                             const std::string& suggestedName) = 0;
  // Opens url in the user's default browser.
  virtual void openURL(const std::string& url) = 0;
  // Ends the program.
  virtual void quit() = 0;
};

}  // namespace tavrix
