// How the desktop window looks when it opens; the process entry fills it.
#pragma once

#include <cstdint>
#include <string>

namespace tavrix::gtkshell {

struct Rgba {
  uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct WindowOptions {
  std::string title;
  int width = 0, height = 0;        // initial size
  int minWidth = 0, minHeight = 0;  // no maximum
  bool frameless = true;
  Rgba background;
  bool lightTheme = true;
  bool startMinimized = false;  // iconified from the start (start at login)
  // Where a second start of the program asks this window to come forward;
  // empty for none.
  std::string raiseSocket;
};

}  // namespace tavrix::gtkshell
