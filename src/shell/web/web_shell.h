// The loopback web shell: serves the embedded page and the bridge over HTTP
// on a loopback address, for browsers on machines without a display and
// for end-to-end tests.
//
// Protocol: POST /__bridge/call {"method", "args"} answers
// {"ok": true, "value": …} or {"ok": false, "error": "text"}; GET
// /__bridge/events is a text/event-stream of the core's events. Both need
// the X-Bridge-Token header (or ?token= on the event stream) and a Host
// header naming a loopback host with the listening port, else 403. Bodies
// over 1 MiB get 413; a body that is not such JSON or arguments of the
// wrong number or kind get 400 with the reason as plain text.
//
// Every request needs exactly one such Host header; a bridge request whose
// Origin is present must come from the shell's own origin. Request heads
// are bounded before any routing (see gate.h), at most kMaxStreams event
// streams are open at once, and the rest of the workers stay for calls.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "app/app.h"
#include "app/shell_services.h"
#include "base/error.h"
#include "base/mutex.h"
#include "bridge/core.h"
#include "bridge/event_sink.h"
#include "shell/web/loopback.h"

namespace httplib {
class Stream;
}

namespace tavrix::webshell {

class Gate;
class Router;

struct Options {
  ListenAddress listen{"127.0.0.1", 0};
  std::filesystem::path downloads;  // where the save dialog writes
  // Between comment lines on an idle event stream.
  std::chrono::milliseconds heartbeat{15000};
  // For browser tests only: the automatic sync interval, when positive.
  std::chrono::seconds testAutoSyncInterval{0};
};

// Parses --listen HOST:PORT, --downloads DIR and, for browser tests,
// --test-auto-sync-interval SECONDS (each also as --opt=value).
// The downloads folder defaults to ~/Downloads.
Result<Options> parseArgs(std::span<const std::string> args);

class WebShell : public ShellServices {
 public:
  static constexpr std::size_t kMaxBody = 1 << 20;
  static constexpr std::size_t kMaxStreams = 8;

  WebShell(bridge::Core core, Options opts);
  ~WebShell() override;
  WebShell(const WebShell&) = delete;
  WebShell& operator=(const WebShell&) = delete;

  // Binds the listening socket and runs the start-up hook; the page can
  // call nothing before serve().
  Status start();
  // Serves until quit(). REQUIRES: start() succeeded.
  Status serve();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:PORT/#token=TOKEN"
  std::string pageURL() const;

  // Answers one request whose head is buffered in s, as the gate's workers
  // do; for tests and fuzzing, which bring their own stream.
  bool serveStream(httplib::Stream& s, bool& closed);

  void emit(const std::string& name, const json& payload) override;
  Result<std::string> saveFileDialog(const std::string& title,
                                     const std::string& suggestedName) override;
  void openURL(const std::string& url) override;
  void quit() override;

 private:
  class Stream;
  void routes();

  bridge::Core core_;
  Options opts_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<Router> server_;
  std::unique_ptr<Gate> gate_;
  bridge::EventSink events_;
  std::atomic<bool> quitting_{false};

  Mutex streamsMu_;
  std::set<std::shared_ptr<Stream>> streams_ GUARDED_BY(streamsMu_);  // open event streams
};

// The web shell around one App: prints the listening line to
// standard output and serves until the page or the core quits.
Status runWebShell(App& app, const Options& opts);

}  // namespace tavrix::webshell
