/*
 * Serves the page and its bridge over HTTP, with a random token guarding the bridge paths. start()
 * makes the token, registers the routes and binds; serve() then runs the gate, whose workers pass
 * each buffered request to the router. A pre-routing check sees every request first, then calls go
 * to the core and are answered as JSON. Events travel from emit() through the event sink into one
 * queue per open stream, which that stream's worker drains. quit() closes those queues before
 * stopping the gate, so blocked workers wake and can end.
 */
#include "shell/web/web_shell.h"

#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "applog/log.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/random.h"
#include "base/text.h"
#include "bridge/app_methods.h"
#include "bridge/errors.h"
#include "shell/assets/assets.h"
#include "shell/web/downloads.h"
#include "shell/web/gate.h"
#include "shell/web/page_runtime.h"

namespace tavrix::webshell {

namespace {

constexpr std::string_view kBridgePrefix = "/__bridge/";
constexpr std::string_view kTokenHeader = "X-Bridge-Token";
// An event stream whose reader falls this far behind is closed; the page's
// EventSource reconnects and reads the current state afresh.
constexpr std::size_t kMaxStreamBacklog = 4 << 20;

// Each byte becomes two hex digits, high half first: 0xa7 gives "a7", so 32 bytes make 64
// characters that need no escaping in a URL. A failed random source is an error, so start() never
// goes on with a weak token.
Result<std::string> newToken() {
  unsigned char raw[32];
  if (auto st = randomBytes(raw); !st) return fail(st.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

bool sameToken(const std::string& got, const std::string& want) { return sameSecret(got, want); }

void plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

// httplib's request handling over connections the gate has vetted.
class Router : public httplib::Server {
 public:
  // The false lets the connection stay open for another request; closed reports back whether it
  // must end. The empty function is httplib's per-request setup hook.
  bool serveOne(httplib::Stream& s, bool& closed) { return process_request(s, false, closed, {}); }
  // Chunked answers run while this holds a socket; invalid ends them.
  void setListening(int fd) { svr_sock_ = fd; }
};

// The queue of one open event stream, filled by the event sink and drained
// by the connection's worker.
class WebShell::Stream {
 public:
  void push(std::string chunk) {
    MutexLock lock(mu_);
    if (closed_) return;
    // The new chunk is counted before the test, so a backlog of exactly 4194304 bytes is kept,
    // while the chunk that passes it is dropped and closes the stream.
    backlog_ += chunk.size();
    if (backlog_ > kMaxStreamBacklog) {
      closed_ = true;
    } else {
      chunks_.push_back(std::move(chunk));
    }
    // Wakes the reader in both cases, since closing must end its wait too.
    cv_.notifyAll();
  }
  // Waits up to `wait` for queued text. False once the stream is closed.
  bool next(std::chrono::milliseconds wait, std::string& out) {
    MutexLock lock(mu_);
    cv_.waitFor(lock, wait, [this]() REQUIRES(mu_) { return closed_ || !chunks_.empty(); });
    // Closing wins over queued text: chunks still waiting are not delivered. A timeout instead
    // returns true with nothing appended, which the caller turns into a keep-alive line.
    if (closed_) return false;
    // Takes the whole queue in one go, so a burst of events becomes one write and the backlog can
    // restart at zero.
    while (!chunks_.empty()) {
      out += chunks_.front();
      chunks_.pop_front();
    }
    backlog_ = 0;
    return true;
  }
  void close() {
    MutexLock lock(mu_);
    closed_ = true;
    cv_.notifyAll();
  }

 private:
  Mutex mu_;
  CondVar cv_;
  std::deque<std::string> chunks_ GUARDED_BY(mu_);
  std::size_t backlog_ GUARDED_BY(mu_) = 0;
  bool closed_ GUARDED_BY(mu_) = false;
};

// Options are applied in order, so a repeated one overrides the earlier value. The first bad
// argument ends parsing with an error.
Result<Options> parseArgs(std::span<const std::string> args) {
  Options o;
  o.downloads = pathOf(defaultDownloads());
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    std::string_view name = a;
    std::string_view value;
    bool inlineValue = false;
    // Splits at the first equals sign, so "--downloads=/tmp/a=b" yields the folder "/tmp/a=b".
    if (auto eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    if (name != "--listen" && name != "--downloads" && name != "--test-auto-sync-interval") {
      return fail(
          errorf("unknown argument {}; usage: tavrix-sync-agent-web [--listen HOST:PORT] "
                 "[--downloads DIR] | --sync-once",
                 quote(a)));
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) return fail(errorf("{} needs a value", name));
      // Consumes the next argument whatever it looks like, even if it starts with dashes. The
      // inline form skips this, so "--listen=" carries an empty value on to its own check.
      value = args[++i];
    }
    if (name == "--listen") {
      auto l = parseListen(value);
      if (!l) return fail(l.error());
      o.listen = *l;
    } else if (name == "--test-auto-sync-interval") {
      int secs = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), secs);
      // The number must fill the whole value: "30" passes, while "30s", "0" and "-5" are refused.
      if (ec != std::errc() || p != value.data() + value.size() || secs <= 0)
        return fail("--test-auto-sync-interval needs a whole number of seconds");
      o.testAutoSyncInterval = std::chrono::seconds(secs);
    } else {
      if (value.empty()) return fail("--downloads needs a folder");
      o.downloads = pathOf(value);
    }
  }
  return o;
}

// The gate's handler reaches the router through this, so server_ must outlive any worker. It is
// declared before gate_, and members are destroyed in reverse order.
WebShell::WebShell(bridge::Core core, Options opts)
    : core_(std::move(core)),
      opts_(std::move(opts)),
      server_(std::make_unique<Router>()),
      gate_(std::make_unique<Gate>(
          [this](httplib::Stream& s, bool& closed) { return server_->serveOne(s, closed); },
          GateLimits{.maxBody = kMaxBody})) {}

WebShell::~WebShell() { quit(); }

// Complete only after start() has set the port and token. The token sits in the fragment, which
// browsers do not send in the page request.
std::string WebShell::pageURL() const {
  return "http://" + opts_.listen.urlHost() + ":" + std::to_string(port_) + "/#token=" + token_;
}

// The order matters: token and routes exist before the socket is bound, and the start-up hook
// comes last, when pageURL() is already valid.
Status WebShell::start() {
  auto tok = newToken();
  if (!tok) return fail(tok.error());
  token_ = *tok;

  server_->set_payload_max_length(kMaxBody);
  routes();

  auto port = gate_->bind(opts_.listen.bindHost, opts_.listen.port);
  if (!port) {
    return fail(errorf("listen on {}:{}: cannot bind", opts_.listen.urlHost(), opts_.listen.port));
  }
  // The configured port may be 0, so the bound one is kept: the Host check and the page URL both
  // depend on it.
  port_ = *port;
  // httplib only tests this value against its invalid socket, -1, so the port serves as a marker
  // that the server is up.
  server_->setListening(port_);

  if (core_.startup) core_.startup(this);
  return {};
}

Status WebShell::serve() {
  // The start-up hook or another thread may already have quit; that counts as a normal end.
  if (quitting_) return {};
  return gate_->run();
}

void WebShell::routes() {
  // Host, token and origin are checked before any request's body is read;
  // a refused request's connection ends with its answer.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    auto refuse = [&](int status, const std::string& text) {
      Gate::closeAfterThisRequest();
      plain(res, status, text);
      return httplib::Server::HandlerResponse::Handled;
    };
    // get_header_value returns just one value, so a second Host header would otherwise go
    // unchecked.
    if (req.get_header_value_count("Host") != 1) return refuse(400, "one Host header required");
    std::string host = req.get_header_value("Host");
    if (!isLoopbackHostHeader(host, port_)) return refuse(403, "forbidden");
    if (!req.path.starts_with(kBridgePrefix)) {
      if (req.method != "GET" && req.method != "HEAD") return refuse(405, "method not allowed");
      return httplib::Server::HandlerResponse::Unhandled;
    }
    std::string token = req.get_header_value(std::string(kTokenHeader));
    // A browser's EventSource cannot set request headers, so this one path may carry the token in
    // its query.
    if (token.empty() && req.path == "/__bridge/events") token = req.get_param_value("token");
    if (!sameToken(token, token_)) return refuse(403, "forbidden");
    // Compared with the Host value already checked, so a page opened as localhost cannot call the
    // bridge as 127.0.0.1. A missing Origin is allowed.
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
      return refuse(403, "forbidden");
    }
    if (req.path == "/__bridge/call") {
      // A chunked body would be read whole before any size check.
      if (req.has_header("Transfer-Encoding")) return refuse(413, "request body too large");
      std::string length = req.get_header_value("Content-Length");
      // The limit, 1048576, has seven digits, so longer values are refused before conversion and
      // stoul cannot overflow. The leading "0" keeps stoul from throwing on text that does not
      // start with a digit.
      if (length.size() > 7 || (!length.empty() && std::stoul("0" + length) > kMaxBody)) {
        return refuse(413, "request body too large");
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Post("/__bridge/call", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = parseJSON(req.body);
    if (!body) return plain(res, 400, "request body is not JSON: " + body.error().text());
    const json* method = body->is_object() ? findKey(*body, "method") : nullptr;
    const json* args = body->is_object() ? findKey(*body, "args") : nullptr;
    if (method == nullptr || !method->is_string() ||
        (args != nullptr && !args->is_array() && !args->is_null())) {
      plain(res, 400,
            R"(request body must be a JSON object with a "method" string and an "args" array)");
      return;
    }
    // Missing and null args both mean a call without arguments.
    json noArgs = json::array();
    auto r = core_.call(method->get<std::string>(),
                        (args != nullptr && args->is_array()) ? *args : noArgs);
    // Only bad arguments become HTTP 400. Other failures of the core are answered with status 200
    // and "ok" false, which the page's call() turns into an exception.
    if (!r && is(r.error(), bridge::ErrBadArguments)) return plain(res, 400, r.error().text());
    json reply = json::object();
    reply["ok"] = r.has_value();
    if (r) {
      reply["value"] = *r;
    } else {
      reply["error"] = r.error().text();
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(marshalJSON(reply), "application/json");
  });

  server_->Get("/__bridge/events", [this](const httplib::Request&, httplib::Response& res) {
    auto stream = std::make_shared<Stream>();
    // Queued first so the worker has something to write at once; EventSource ignores lines that
    // begin with a colon.
    stream->push(": connected\n\n");
    {
      MutexLock lock(streamsMu_);
      // Checked under the lock quit() holds while it closes the streams: a stream is either in the
      // set by then or refused here. Neither refusal has subscribed yet, so there is nothing to
      // undo.
      if (quitting_) return plain(res, 503, "shutting down");
      // Each stream holds a worker while it is open: the rest answer calls.
      if (streams_.size() >= kMaxStreams) return plain(res, 503, "too many event streams");
      streams_.insert(stream);
    }
    // Subscribing after the insert leaves no gap at shutdown: if quit() runs in between, the
    // stream is already closed and later pushes are ignored. The callback holds its own reference
    // to the stream.
    uint64_t id = events_.subscribe([stream](const std::string& name, const json& payload) {
      stream->push("event: " + name + "\ndata: " + marshalJSON(payload) + "\n\n");
    });
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
          std::string out;
          // httplib calls this provider again after each write, so each pass waits for at most one
          // heartbeat.
          if (!stream->next(opts_.heartbeat, out)) {
            sink.done();
            return true;
          }
          if (out.empty()) out = ": keep-alive\n\n";
          return sink.write(out.data(), out.size());
        },
        [this, stream, id](bool) {
          // Runs when the response ends, for whatever reason, and frees the stream's place under
          // kMaxStreams.
          events_.unsubscribe(id);
          stream->close();
          MutexLock lock(streamsMu_);
          streams_.erase(stream);
        });
  });

  // This pattern matches any path and httplib tries routes in the order they were added, so it
  // must stay after the events route.
  server_->Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const assets::Asset* a = assets::find(req.path);
    if (a == nullptr) return plain(res, 404, "not found");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (a->path == "/index.html") {
      // Built on the first request and reused; C++ makes concurrent first requests wait for that
      // one initialisation.
      static const std::string kPage = pageWithRuntime(a->data);
      res.set_header("Cache-Control", "no-cache");
      res.set_content(kPage, std::string(a->mime));
      return;
    }
    // Browsers may keep files under /assets/ for a year without asking again, so changed content
    // there needs a new path. Other files are revalidated on each use.
    res.set_header("Cache-Control", a->path.starts_with("/assets/")
                                        ? "public, max-age=31536000, immutable"
                                        : "no-cache");
    res.set_content(a->data.data(), a->data.size(), std::string(a->mime));
  });
}

bool WebShell::serveStream(httplib::Stream& s, bool& closed) {
  return server_->serveOne(s, closed);
}

void WebShell::emit(const std::string& name, const json& payload) { events_.emit(name, payload); }

// No dialog is shown: the title is ignored and a path in the downloads folder is reserved and
// returned at once.
Result<std::string> WebShell::saveFileDialog(const std::string& /*title*/,
                                             const std::string& suggestedName) {
  auto path = reserveDownload(opts_.downloads, suggestedName);
  if (!path) return fail(path.error());
  return utf8Of(*path);
}

void WebShell::openURL(const std::string& url) {
  applog::logf("web shell: open {} in a browser", url);
}

// Only the first call acts; the destructor calls this again without effect. Setting the flag under
// the streams lock keeps new streams from slipping in behind the loop.
void WebShell::quit() {
  {
    MutexLock lock(streamsMu_);
    if (quitting_.exchange(true)) return;
    for (const auto& s : streams_) s->close();
  }
  // Ends chunked answers still in progress before the gate is told to stop.
  server_->setListening(-1);
  gate_->stop();
}

Status runWebShell(App& app, const Options& opts) {
  // Never freed: App keeps this as its shell for as long as the process
  // runs, and a sync may still emit while the process ends.
  auto* shell =
      new WebShell(bridge::appCore(app), opts);  // NOLINT(cppcoreguidelines-owning-memory)
  if (auto st = shell->start(); !st) return st;
  std::string line = "listening on " + shell->pageURL() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushed because serve() blocks, and a program reading standard output through a pipe needs the
  // URL now. The port is already bound by then.
  std::fflush(stdout);
  return shell->serve();
}

}  // namespace tavrix::webshell
