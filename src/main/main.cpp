// tavrix-sync-agent: the desktop program. Its one argument, --minimized,
// is what the start-at-login entry passes.
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <string>

#include "applog/startup_trace.h"
#include "base/env.h"
#include "main/entry.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/raise_channel.h"
#include "store/config.h"

namespace {

// The real path of this program, for the autostart entry; empty when the
// kernel cannot say (the entry then names the program as started).
std::string selfPath(const char* argv0) {
  std::array<char, 4096> buf{};
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) return {buf.data(), static_cast<std::size_t>(n)};
  return argv0;
}

// For the working-day bench only: automatic sync every so many seconds in
// place of the preference's minutes, so a day of it fits in a few minutes.
// Unset, malformed or not positive: the preference rules.
std::chrono::seconds benchAutoSyncInterval() {
  auto v = tavrix::getEnv("TAVRIX_BENCH_AUTO_SYNC_SECONDS");
  if (!v) return std::chrono::seconds(0);
  int secs = 0;
  const char* end = v->data() + v->size();
  auto [p, ec] = std::from_chars(v->data(), end, secs);
  if (ec != std::errc() || p != end || secs <= 0) return std::chrono::seconds(0);
  return std::chrono::seconds(secs);
}

}  // namespace

int main(int argc, char** argv) {
  tavrix::applog::traceStartup("main entered");
  auto minimized = tavrix::parseDesktopArgs(argc, argv);
  if (!minimized) return 2;
  auto configDir = tavrix::store::DefaultConfigDir();
  const tavrix::gtkshell::WindowOptions window{
      .title = "Tavrix Sync Agent",
      .width = 1100,
      .height = 720,
      .minWidth = 880,
      .minHeight = 600,
      .frameless = true,
      .background = {248, 250, 252, 255},
      .lightTheme = true,
      .startMinimized = *minimized,
      .raiseSocket = configDir ? tavrix::gtkshell::raiseSocketPath(*configDir) : std::string(),
  };
  tavrix::App::Options opts;
  opts.startAtLoginCommand = {selfPath(argv[0]), std::string(tavrix::kMinimizedFlag)};
  opts.autoSyncInterval = benchAutoSyncInterval();
  return tavrix::runProcess(
      [&](tavrix::App& app) { return tavrix::gtkshell::runGtkShell(app, window); }, std::move(opts),
      tavrix::gtkshell::raiseRunningWindow);
}
