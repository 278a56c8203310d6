// Where the tray program shows the page. Today the system's Microsoft Edge
// as an app window, else the default browser; a WebView2 window of the
// agent's own would be another implementation of this interface.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace tavrix::win32shell {

class PageWindow {
 public:
  virtual ~PageWindow() = default;
  // Brings the page's window forward, opening one at url when none is
  // open. Problems are logged: the agent goes on in the tray.
  virtual void show(const std::string& url) = 0;
};

// Edge found through its App Paths key, with a browser profile of the
// agent's own in profileDir; the default browser when Edge is missing.
std::unique_ptr<PageWindow> browserPageWindow(std::filesystem::path profileDir);

}  // namespace tavrix::win32shell
