// tavrix-sync-agent: the desktop program. Reads no command line.
#include "main/entry.h"
#include "shell/gtk/gtk_shell.h"

int main() {
  const tavrix::gtkshell::WindowOptions window{
      .title = "Tavrix Sync Agent",
      .width = 1100,
      .height = 720,
      .minWidth = 880,
      .minHeight = 600,
      .frameless = true,
      .background = {248, 250, 252, 255},
      .lightTheme = true,
  };
  return tavrix::runProcess(
      [&](tavrix::App& app) { return tavrix::gtkshell::runGtkShell(app, window); });
}
