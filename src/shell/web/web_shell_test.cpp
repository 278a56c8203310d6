/*
 * Drives a real web shell over loopback HTTP and checks what it answers, refuses and survives. The
 * fixture binds a small object into a method table, starts a shell on it and serves from a second
 * thread; each fixture test then talks to that server and ends by quitting it and joining the
 * thread. Ordinary requests go through httplib, while raw sockets send what a well-behaved client
 * would not: unfinished heads, endless headers, announced but absent bodies. The command-line
 * tests at the end need no server.
 */
#include "shell/web/web_shell.h"

#include <httplib.h>

#include <thread>

#include <gtest/gtest.h>

#include "bridge/method_table.h"
#include "net/socket.h"

namespace tavrix::webshell {
namespace {

using namespace std::chrono_literals;

// The core behind the shell in these tests: a real method table over a
// small object, whose methods are members because the table binds member
// pointers.
// NOLINTBEGIN(readability-convert-member-functions-to-static)
struct Target {
  // Joins both arguments so that one reply shows each arrived with its type: "a" and 7 give "a:7".
  Result<std::string> Echo(const std::string& s, int n) { return s + ":" + std::to_string(n); }
  // The wrapped error reads "start sync: a sync is already running", the exact text the caller
  // must receive.
  Status Refuse() { return fail(wrap("start sync", Error::make("a sync is already running"))); }
  // Stands for methods without a result, which answer with a null value.
  void Nothing() {}
};
// NOLINTEND(readability-convert-member-functions-to-static)

// A loopback connection with 5-second send and receive limits.
net::SocketHandle connectTo(int port) { return net::connectLoopback(port, 5); }

// Sends `head` then up to `filler` bytes of more of the same (stopping when
// the server closes) and returns the answer's status, or -1 for none.
int statusAfterSending(int port, const std::string& head, const std::string& unit, size_t filler) {
  net::SocketHandle fd = connectTo(port);
  (void)net::sendNow(fd, head.data(), head.size());
  // With `filler` 0 the loop is skipped, so an empty `unit` is fine there. The total is checked
  // before each send, so the last unit may run past `filler`.
  for (size_t sent = 0; sent < filler; sent += unit.size()) {
    // A failed send is no test failure: the server may answer and close while bytes are still
    // going out, and that answer is read below.
    if (net::sendNow(fd, unit.data(), unit.size()) <= 0) break;
  }
  std::string got;
  char buf[512];
  // The status line may arrive in pieces, so reading goes on until its line end, a close, an error
  // or the time-out.
  while (got.find("\r\n") == std::string::npos) {
    long n = net::receiveSome(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  net::closeSocket(fd);
  // "HTTP/1.1 " is 9 characters long, so the three after it are the code: "HTTP/1.1 413 ..." gives
  // 413.
  return got.starts_with("HTTP/1.1 ") ? std::stoi(got.substr(9, 3)) : -1;
}

// Sends only the head of a POST to the bridge and returns the status of the
// answer, which the server must give without waiting for the body.
int statusOfHeadersOnly(int port, const std::string& extraHeaders) {
  // `extraHeaders` comes without a final line break, since one is added here; several headers are
  // joined by "\r\n" in the caller. The blank line ends the head, and no body byte follows.
  return statusAfterSending(
      port,
      "POST /__bridge/call HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
          extraHeaders + "\r\nContent-Type: application/json\r\n\r\n",
      "", 0);
}

// Opens an event stream over a raw socket and keeps it open until destroyed.
class StreamReaderLite {
 public:
  // Only sends the request. The answer is left unread, so a test can open many streams before it
  // looks at any of them.
  StreamReaderLite(int port, const std::string& token) : fd_(connectTo(port)) {
    std::string req = "GET /__bridge/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nX-Bridge-Token: " + token + "\r\n\r\n";
    (void)net::sendNow(fd_, req.data(), req.size());
  }
  ~StreamReaderLite() { net::closeSocket(fd_); }
  // The answer's status, -1 when none came within the socket's time-out.
  int status() const {
    // Takes the bytes it reads off the socket, so call it once: a second call would start behind
    // the status line and not find it.
    std::string got;
    char buf[256];
    while (got.find("\r\n") == std::string::npos) {
      long n = net::receiveSome(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got.starts_with("HTTP/1.1 ") ? std::stoi(got.substr(9, 3)) : -1;
  }

 private:
  net::SocketHandle fd_;
};

// Members are destroyed in reverse order, so the object and the method table, declared before the
// shell, outlive it.
class WebShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.bind("Echo", &Target::Echo);
    table_.bind("Refuse", &Target::Refuse);
    table_.bind("Nothing", &Target::Nothing);
    Options opts;
    opts.downloads = ::testing::TempDir() + "web-shell-downloads";
    // A short interval keeps the heartbeat test quick and gives StreamReader's callback frequent
    // chances to notice a stop.
    opts.heartbeat = 50ms;
    // The startup callback records every call and the services it was given, so a test can check
    // that it ran once and received this shell.
    shell_ = std::make_unique<WebShell>(
        bridge::coreOf(target_, table_, [this](ShellServices* s) { started_.push_back(s); }), opts);
    // Must come before the port is used: the server thread and `host_` both rely on a shell that
    // has started.
    ASSERT_TRUE(shell_->start());
    // Serving lasts until quit(), so it needs a thread of its own while the test body acts as the
    // client.
    server_ = std::jthread([this] { served_ = shell_->serve(); });
    host_ = "127.0.0.1:" + std::to_string(shell_->port());
  }
  void TearDown() override {
    // The order matters: quit() lets serve() return, and only after the join may `served_` be
    // read, since the server thread writes it. A test may have called quit() already, so a second
    // call has to be harmless.
    shell_->quit();
    server_.join();
    EXPECT_TRUE(served_) << served_.error().text();
  }

  // Makes a new client for each use, so no connection or header carries over from one request to
  // the next.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", shell_->port());
    c.set_read_timeout(30s);
    return c;
  }
  httplib::Result post(const std::string& body, httplib::Headers h = {}) {
    // Adds the right token only when the caller gave none. A case can thus send a wrong or empty
    // one, and a case about another header fails or passes on that header alone.
    if (!h.contains("X-Bridge-Token")) h.emplace("X-Bridge-Token", shell_->token());
    return client().Post("/__bridge/call", h, body, "application/json");
  }

  Target target_;
  bridge::MethodTable<Target> table_;
  std::vector<ShellServices*> started_;
  std::unique_ptr<WebShell> shell_;
  std::jthread server_;
  Status served_;
  std::string host_;
};

TEST_F(WebShellTest, ServesThePageWithItsBridgeRuntimeAndRunsStartupOnce) {
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0], shell_.get());
  EXPECT_EQ(shell_->token().size(), 64u);
  // The token sits in the URL's fragment, which browsers keep to themselves and do not send with
  // the request.
  EXPECT_EQ(shell_->pageURL(), "http://" + host_ + "/#token=" + shell_->token());

  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  auto runtime = page->body.find("window.agentBridge");
  auto firstModule = page->body.find("type=\"module\"");
  ASSERT_NE(runtime, std::string::npos);
  // Scripts in the page's modules may use the bridge as soon as they run, so its runtime has to
  // stand before the first of them.
  EXPECT_LT(runtime, firstModule);
  // The page is served to a request without a token, so its text must not give the token away.
  EXPECT_EQ(page->body.find(shell_->token()), std::string::npos);

  auto icon = client().Get("/logo-mark.svg");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/svg+xml");
  EXPECT_EQ(client().Get("/nope.js")->status, 404);
}

// A well-formed call gets status 200 even when the method refuses or is unknown, with "ok":false
// and the error inside. Status 400 with plain text is for requests that do not fit: bad JSON, the
// wrong shape, or a wrong number or type of arguments. Leaving out "args" counts as an empty list.
TEST_F(WebShellTest, CallsAnswerValuesAndTheCoresErrorText) {
  struct Case {
    std::string body;
    int status;
    std::string reply;
  } cases[] = {
      {R"({"method":"Echo","args":["a",7]})", 200, R"({"ok":true,"value":"a:7"})"},
      {R"({"method":"Nothing","args":[]})", 200, R"({"ok":true,"value":null})"},
      {R"({"method":"Nothing"})", 200, R"({"ok":true,"value":null})"},
      {R"({"method":"Refuse","args":[]})", 200,
       R"({"ok":false,"error":"start sync: a sync is already running"})"},
      {R"({"method":"Gone","args":[]})", 200, R"({"ok":false,"error":"unknown method \"Gone\""})"},
      {R"({"method":"Echo","args":["a"]})", 400, "Echo takes 2 arguments, got 1"},
      {R"({"method":"Echo","args":["a","7"]})", 400,
       "argument 2 of Echo must be an integer, got string"},
      {R"({"method":"Echo","args":{}})", 400,
       R"(request body must be a JSON object with a "method" string and an "args" array)"},
      {R"({"args":[]})", 400,
       R"(request body must be a JSON object with a "method" string and an "args" array)"},
      {R"(["Echo"])", 400,
       R"(request body must be a JSON object with a "method" string and an "args" array)"},
  };
  for (const auto& c : cases) {
    auto r = post(c.body);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body;
    EXPECT_EQ(r->body, c.reply) << c.body;
  }
  auto notJSON = post("{not json");
  ASSERT_TRUE(notJSON);
  EXPECT_EQ(notJSON->status, 400);
  // Only the start is compared, which leaves the wording of the parser's detail open.
  EXPECT_TRUE(notJSON->body.starts_with("request body is not JSON: ")) << notJSON->body;
}

TEST_F(WebShellTest, RefusesWrongTokenForeignHostAndOversizedBodies) {
  std::string ok = R"({"method":"Nothing","args":[]})";
  std::string port = std::to_string(shell_->port());
  struct Case {
    httplib::Headers headers;
    int status;
  } cases[] = {
      {{{"X-Bridge-Token", ""}}, 403},
      {{{"X-Bridge-Token", std::string(64, '0')}}, 403},
      {{{"X-Bridge-Token", shell_->token().substr(1)}}, 403},
      {{{"Host", "evil.example:" + port}}, 403},
      {{{"Host", "127.0.0.1:1"}}, 403},
      {{{"Host", "localhost:" + port}}, 200},
      {{{"Host", "127.0.0.1:" + port}}, 200},
  };
  for (const auto& c : cases) {
    auto r = post(ok, c.headers);
    ASSERT_TRUE(r);
    // Each case holds a single header, so naming the first one identifies the case.
    EXPECT_EQ(r->status, c.status) << (c.headers.begin()->first + ": " + c.headers.begin()->second);
  }

  // A body just under the limit is read and answered.
  std::string fits =
      R"({"method":"Echo","args":[")" + std::string(WebShell::kMaxBody - 64, 'x') + R"(",1]})";
  // The JSON around the filler takes 31 bytes, so this body is kMaxBody - 64 + 31, or 33 bytes
  // under the limit.
  auto r = post(fits);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);

  // Announced sizes over the limit are answered before any body is sent:
  // 413 with the token, 403 without it.
  std::string over = std::to_string(WebShell::kMaxBody + 1);
  EXPECT_EQ(statusOfHeadersOnly(shell_->port(), "X-Bridge-Token: " + shell_->token() +
                                                    "\r\nContent-Length: " + over),
            413);
  // The announced size is too large here as well, so 403 shows that the token is judged before the
  // size.
  EXPECT_EQ(statusOfHeadersOnly(shell_->port(), "X-Bridge-Token: wrong\r\nContent-Length: " + over),
            403);
  EXPECT_EQ(client().Get("/__bridge/events")->status, 403);
  EXPECT_EQ(client().Get("/__bridge/events?token=wrong")->status, 403);
}

TEST_F(WebShellTest, HostAndOriginAreCheckedEverywhere) {
  std::string ok = R"({"method":"Nothing","args":[]})";
  std::string port = std::to_string(shell_->port());
  struct Case {
    httplib::Headers headers;
    int status;
  } cases[] = {
      {{{"Origin", "http://127.0.0.1:" + port}}, 200},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "http://localhost:" + port}}, 403},  // not the Host this request names
  };
  for (const auto& c : cases) {
    auto r = post(ok, c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.headers.begin()->second;
  }
  // The page needs no token, but its Host is checked all the same.
  auto page = client().Get("/", {{"Host", "evil.example:" + port}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  // Two Host headers are a malformed request, answered 400 rather than 403, even though the first
  // one is right.
  std::string twoHosts =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n\r\n";
  EXPECT_EQ(statusAfterSending(shell_->port(), twoHosts, "", 0), 400);
}

TEST_F(WebShellTest, HeadsAndBodiesAreBoundedBeforeTheyAreStored) {
  // Has no closing blank line, so the head never ends and the server has to answer while headers
  // are still coming in.
  std::string head = "GET / HTTP/1.1\r\nHost: " + host_ + "\r\n";
  // 4 MB of header bytes, as long lines and as many short ones, without a token.
  EXPECT_EQ(statusAfterSending(shell_->port(), head, "X-Pad: " + std::string(4000, 'a') + "\r\n",
                               4 << 20),
            431);
  // Each line is 8 bytes, up to 524,288 of them, against about a thousand lines of 4,009 bytes
  // above. A limit on line length alone would miss this case.
  EXPECT_EQ(statusAfterSending(shell_->port(), head, "X-A: b\r\n", 4 << 20), 431);

  // A chunked bridge call is refused before its body, with the token.
  std::string chunked = "POST /__bridge/call HTTP/1.1\r\nHost: " + host_ +
                        "\r\nX-Bridge-Token: " + shell_->token() +
                        "\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The chunk size is hexadecimal: 10000 is 65,536 bytes, the length of the filler. The closing
  // zero chunk is never sent, so the body has no end and no announced length to judge it by.
  std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  EXPECT_EQ(statusAfterSending(shell_->port(), chunked, chunk, 4 << 20), 413);
  // Bodies elsewhere are not read at all.
  std::string other =
      "POST /anything HTTP/1.1\r\nHost: " + host_ + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  EXPECT_EQ(statusAfterSending(shell_->port(), other, chunk, 4 << 20), 405);

  // After all the refused requests an ordinary call must still work.
  auto r = post(R"({"method":"Echo","args":["still",1]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"ok":true,"value":"still:1"})");
}

// One valid call must be answered within 2 s while `attack` holds its sockets.
void expectCallAnsweredQuickly(int port, const std::string& token) {
  // A new client has to get a connection of its own, in competition with the sockets the test is
  // holding.
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(2s);
  c.set_read_timeout(2s);
  c.set_write_timeout(2s);
  auto r = c.Post("/__bridge/call", {{"X-Bridge-Token", token}},
                  R"({"method":"Nothing","args":[]})", "application/json");
  ASSERT_TRUE(r) << "no answer within 2 s";
  EXPECT_EQ(r->status, 200);
}

// The loads add up: the idle sockets stay open while the slow ones are added, and both stay open
// under the streams. A valid call is tried after each stage.
TEST_F(WebShellTest, IdleSlowAndStreamingClientsLeaveRoomForCalls) {
  std::vector<net::SocketHandle> idle;
  std::vector<net::SocketHandle> slow;
  idle.reserve(200);
  for (int i = 0; i < 200; ++i) idle.push_back(connectTo(shell_->port()));
  expectCallAnsweredQuickly(shell_->port(), shell_->token());

  // Stops inside a header value. Each round below adds one byte to it, so these requests never
  // complete and yet are not silent.
  std::string part = "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Slow: ";
  for (int i = 0; i < 64; ++i) {
    slow.push_back(connectTo(shell_->port()));
    (void)net::sendNow(slow.back(), part.data(), part.size());
  }
  for (int round = 0; round < 3; ++round) {
    for (net::SocketHandle fd : slow) (void)net::sendNow(fd, "a", 1);
    expectCallAnsweredQuickly(shell_->port(), shell_->token());
  }

  std::vector<std::unique_ptr<StreamReaderLite>> streams;
  streams.reserve(40);
  for (int i = 0; i < 40; ++i) {
    streams.push_back(std::make_unique<StreamReaderLite>(shell_->port(), shell_->token()));
  }
  int open = 0;
  int refused = 0;
  // All 40 streams are open before the first status is read, so they compete for places at the
  // same time. An answer other than 200 or 503, or none, counts in neither sum and fails the
  // second check.
  for (auto& s : streams) {
    int st = s->status();
    open += st == 200;
    refused += st == 503;
  }
  EXPECT_EQ(open, static_cast<int>(WebShell::kMaxStreams));
  EXPECT_EQ(refused, 40 - open);
  expectCallAnsweredQuickly(shell_->port(), shell_->token());
  // These are bare handles without an owner, so they are closed by hand; the streams close theirs
  // when destroyed.
  for (net::SocketHandle fd : idle) net::closeSocket(fd);
  for (net::SocketHandle fd : slow) net::closeSocket(fd);
}

// Reads an event stream on its own thread until told to stop.
class StreamReader {
 public:
  StreamReader(int port, const std::string& path, const httplib::Headers& headers = {}) {
    // Started in the constructor's body, when the other members exist. The callback and the
    // waiting test share the text and flags under `mu_`.
    thread_ = std::jthread([this, port, path, headers] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(30s);
      auto r = c.Get(path, headers, [this](const char* data, size_t n) {
        std::lock_guard lock(mu_);
        text_.append(data, n);
        cv_.notify_all();
        // Returning false makes httplib drop the connection. The flag is looked at only when data
        // arrives, so on a quiet stream it is the heartbeat that lets a stop take effect.
        return !stop_;
      });
      std::lock_guard lock(mu_);
      status_ = r ? r->status : -1;
      // Set however the request ended, whether by stop(), by the server or by an error.
      finished_ = true;
      cv_.notify_all();
    });
  }
  // Waits until the stream's text contains `needle` (false after a long
  // guard, so a broken stream fails the test instead of hanging it).
  bool waitFor(const std::string& needle) {
    std::unique_lock lock(mu_);
    // Searches the whole text so far, so a needle that came before the call is found at once.
    return cv_.wait_for(lock, 20s, [&] { return text_.find(needle) != std::string::npos; });
  }
  bool waitFinished() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return finished_; });
  }
  void stop() {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
  bool stop_ = false;
  bool finished_ = false;
  int status_ = 0;
  // Declared last so that it is destroyed first: its destructor joins the thread while the mutex
  // and text it uses still exist.
  std::jthread thread_;
};

TEST_F(WebShellTest, EventStreamsCarryEventsInOrderWithHeartbeats) {
  // No stream is open yet; the check below shows that later streams do not get this event.
  shell_->emit("sync:state", json{{"phase", "before any stream"}});

  StreamReader byQuery(shell_->port(), "/__bridge/events?token=" + shell_->token());
  StreamReader byHeader(shell_->port(), "/__bridge/events", {{"X-Bridge-Token", shell_->token()}});
  // Both streams must be connected before anything is emitted, or they could miss the first
  // events.
  ASSERT_TRUE(byQuery.waitFor(": connected"));
  ASSERT_TRUE(byHeader.waitFor(": connected"));

  shell_->emit("sync:state", json{{"phase", "exporting"}, {"detail", "<&>"}});
  shell_->emit("sync:job-progress", json{{"id", "job-1"}, {"status", "pending"}});
  shell_->emit("sync:state", json{{"phase", "done"}});

  std::string want =
      "event: sync:state\ndata: {\"phase\":\"exporting\",\"detail\":\"\\u003c\\u0026\\u003e\"}\n\n"
      "event: sync:job-progress\ndata: {\"id\":\"job-1\",\"status\":\"pending\"}\n\n"
      "event: sync:state\ndata: {\"phase\":\"done\"}\n\n";
  for (StreamReader* r : {&byQuery, &byHeader}) {
    ASSERT_TRUE(r->waitFor("{\"phase\":\"done\"}"));
    std::string got = r->text();
    EXPECT_EQ(got.find("before any stream"), std::string::npos);
    // Heartbeat comments may fall between events; the events keep their order.
    std::string events;
    // Cuts the text into blocks that end with a blank line. ": keep-alive\n\n" is one block of 14
    // bytes, and its leading colon marks it as a comment to skip.
    for (std::size_t at = 0; at < got.size();) {
      auto end = got.find("\n\n", at);
      std::string block = got.substr(at, end + 2 - at);
      if (!block.starts_with(":")) events += block;
      at = end + 2;
    }
    EXPECT_EQ(events, want);
  }
  // An idle stream keeps receiving comment lines.
  ASSERT_TRUE(byQuery.waitFor(": keep-alive\n\n"));
  byQuery.stop();
  byHeader.stop();
  // Quitting ends open streams rather than waiting for their readers.
  shell_->quit();
  EXPECT_TRUE(byQuery.waitFinished());
  EXPECT_TRUE(byHeader.waitFinished());
}

TEST_F(WebShellTest, SaveDialogReservesNumberedFilesInTheDownloadsFolder) {
  auto first = shell_->saveFileDialog("Save CSV", "report-j1.csv");
  // Nothing is written to the first file in between, so the "(1)" shows that the first call itself
  // took the name.
  auto second = shell_->saveFileDialog("Save CSV", "report-j1.csv");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(std::filesystem::path(*first).filename(), "report-j1.csv");
  EXPECT_EQ(std::filesystem::path(*second).filename(), "report-j1 (1).csv");
  // A file left behind would make the next run start with a numbered name.
  std::filesystem::remove_all(::testing::TempDir() + "web-shell-downloads");
}

// Covers both spellings, the value as the next argument and the value after "=".
TEST(WebShellArgs, ParsesListenAndDownloadsAndRefusesOthers) {
  std::vector<std::string> ok = {"--listen", "127.0.0.1:8123", "--downloads=/tmp/d"};
  auto o = parseArgs(ok);
  ASSERT_TRUE(o) << o.error().text();
  EXPECT_EQ(o->listen.port, 8123);
  EXPECT_EQ(o->downloads, "/tmp/d");

  std::vector<std::string> wide = {"--listen=0.0.0.0:8123"};
  ASSERT_FALSE(parseArgs(wide));
  EXPECT_TRUE(
      parseArgs(wide).error().text().starts_with("--listen: \"0.0.0.0\" is not a loopback"));
  std::vector<std::string> unknown = {"--verbose"};
  EXPECT_FALSE(parseArgs(unknown));
  std::vector<std::string> missing = {"--listen"};
  EXPECT_EQ(parseArgs(missing).error().text(), "--listen needs a value");
}

}  // namespace
}  // namespace tavrix::webshell
