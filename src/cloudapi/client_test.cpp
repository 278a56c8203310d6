/*
 * Drives a client's JSON and raw request paths against loopback servers and checks headers, token
 * capture, error wording, the size cap and cancellation. Private calls go through ClientTestPeer:
 * doJSON makes a whole exchange, while the raw path builds a request with newRawRequest and then
 * gives it up to sendRaw. Routes are registered before start(), which returns the base URL the
 * client is built on. Handlers run on server threads, so what they record sits behind a mutex or
 * in atomics.
 */
#include "cloudapi/client.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "cloudapi/client_test_peer.h"
#include "net/socket.h"
#include "net/status.h"
#include "net/test_server.h"

namespace tavrix::cloudapi {

namespace {

// Answers every connection with the same raw bytes: for header values that
// a well-behaved server library refuses to send.
class CannedServer {
 public:
  // listenLoopback fills port_, so url() is usable as soon as the constructor returns. One thread
  // serves connections in turn, and a second connection waits until the first is closed.
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = net::listenLoopback(port_);
    EXPECT_NE(fd_, net::kNoSocket);
    thread_ = std::thread([this] {
      for (;;) {
        net::SocketHandle c = net::acceptSocket(fd_);
        // The destructor closes fd_, and the failed accept that follows is the loop's only way
        // out.
        if (c == net::kNoSocket) return;
        std::string req;
        char buf[4096];
        // A request may arrive in several pieces, so they are gathered until the blank line that
        // ends the headers. A body is not waited for, and a peer that stops early still gets the
        // answer.
        while (req.find("\r\n\r\n") == std::string::npos) {
          long n = net::receiveSome(c, buf, sizeof buf);
          if (n <= 0) break;
          req.append(buf, static_cast<size_t>(n));
        }
        net::sendAll(c, answer_);
        net::closeSocket(c);
      }
    });
  }
  ~CannedServer() {
    // Closing comes before joining: the thread may be blocked in accept, and join would then wait
    // for it without end.
    net::closeSocket(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string answer_;
  net::SocketHandle fd_ = net::kNoSocket;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Holds the latest request alone, since the handler overwrites the fields each time. Tests look at
// it after the exchange has returned.
struct Seen {
  std::mutex mu;
  httplib::Headers headers;
  std::string path, body;
};

TEST(Client, CommonHeadersAndAuthorizationOnlyWithAToken) {
  net::TestServer ts;
  Seen seen;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(seen.mu);
    seen.headers = req.headers;
    seen.path = req.path;
    seen.body = req.body;
    res.set_content("{}", "application/json");
  };
  ts.server().Get("/api/x", record);
  ts.server().Post("/api/x", record);
  std::string base = ts.start();

  Client c(base);
  // Without a body argument the request carries no Content-Type, and without a token no
  // Authorization header at all.
  ASSERT_TRUE(ClientTestPeer(c).doJSON("GET", "/api/x"));
  EXPECT_EQ(seen.headers.count("Authorization"), 0u) << "no empty bearer without a token";
  EXPECT_EQ(seen.headers.count("Content-Type"), 0u);
  EXPECT_EQ(seen.headers.find("X-Client-Type")->second, "desktop");
  EXPECT_EQ(seen.headers.find("X-Agent-Version")->second, "v0.8.7");

  // The token applies to requests made after this point, on the JSON path and the raw path alike.
  c.SetToken("tok-1");
  json in = {{"name", "A & B"}};
  ASSERT_TRUE(ClientTestPeer(c).doJSON("POST", "/api/x", &in));
  EXPECT_EQ(seen.headers.find("Authorization")->second, "Bearer tok-1");
  EXPECT_EQ(seen.headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(seen.body, R"({"name":"A \u0026 B"})");

  // The fourth argument is the content type. Left empty it adds no header, although this request
  // does have a body.
  auto raw = ClientTestPeer(c).newRawRequest(Context::background(), "POST", "/api/x", "",
                                             std::make_unique<StringReader>("x"));
  ASSERT_TRUE(raw);
  net::Client http;
  auto resp = ClientTestPeer(c).sendRaw(http, std::move(*raw));
  ASSERT_TRUE(resp) << resp.error().text();
  (void)resp->body->close();
  EXPECT_EQ(seen.headers.count("Content-Type"), 0u) << "raw path sets a type only when given one";
  EXPECT_EQ(seen.headers.find("Authorization")->second, "Bearer tok-1");
}

// A slash left on the base would request a path such as //api/org/tally/companies, which the route
// does not match. Three hits therefore show that all three spellings were cut back to the same
// base.
TEST(Client, TrailingSlashesLeaveTheBaseURL) {
  net::TestServer ts;
  std::atomic<int> hits{0};
  ts.server().Get("/api/org/tally/companies", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(R"({"data":[]})", "application/json");
  });
  std::string base = ts.start();
  for (const std::string& url : {base, base + "/", base + "///"}) {
    Client c(url);
    EXPECT_EQ(c.baseURL(), base);
    auto list = c.ListCompanies();
    ASSERT_TRUE(list) << url << ": " << list.error().text();
  }
  EXPECT_EQ(hits, 3);
}

TEST(Client, CapturesTokensFromEveryAnswer) {
  // A token is taken from failed answers as well: the 401 case fails the call yet replaces "old"
  // and runs the callback. An empty header value counts as no token, and the stray carriage return
  // after "fresh" must not become part of it.
  struct Case {
    std::string headerLine;  // raw header line, or empty for none
    int status;
    std::string want;  // token held afterwards
    int callbacks;
  };
  const Case cases[] = {
      {"set-auth-token: fresh\r\r\n", 200, "fresh", 1},
      {"Set-Auth-Token: on-401\r\n", 401, "on-401", 1},
      {"set-auth-token: \r\n", 200, "old", 0},
      {"", 500, "old", 0},
  };
  for (const Case& tc : cases) {
    // The doubled braces come out as {}, a body of two bytes that agrees with the Content-Length
    // of 2.
    std::string answer = fmt::format(
        "HTTP/1.1 {}\r\n{}Content-Type: application/json\r\nContent-Length: 2\r\nConnection: "
        "close\r\n\r\n{{}}",
        net::statusLine(tc.status), tc.headerLine);
    CannedServer srv(answer);
    std::vector<std::string> saved;
    Client c(srv.url(), [&](const std::string& t) { saved.push_back(t); });
    // Setting a token by hand must not run the callback, or the cases that expect 0 callbacks
    // would count 1.
    c.SetToken("old");
    auto r = ClientTestPeer(c).doJSON("GET", "/api/x");
    EXPECT_EQ(r.has_value(), tc.status == 200) << tc.headerLine;
    EXPECT_EQ(c.Token(), tc.want) << tc.headerLine;
    EXPECT_EQ(static_cast<int>(saved.size()), tc.callbacks) << tc.headerLine;
    if (tc.status == 401) {
      EXPECT_TRUE(is(r.error(), ErrUnauthorized));
      EXPECT_EQ(saved.at(0), "on-401");
    }
  }
}

TEST(Client, OnTokenRunsOutsideTheTokenLock) {
  CannedServer srv(
      "HTTP/1.1 200 OK\r\nset-auth-token: t2\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  std::string seenInside;
  // The callback needs the client it is handed to, so it goes through a pointer that is set before
  // the first request can run it.
  Client* self = nullptr;
  Client c(srv.url(), [&](const std::string&) { seenInside = self->Token(); });
  self = &c;
  ASSERT_TRUE(ClientTestPeer(c).doJSON("GET", "/"));
  EXPECT_EQ(seenInside, "t2") << "the callback can read the token it was handed";
}

// Error wording on both request paths, for the same answers.
TEST(Client, ErrorAnswersOnBothPaths) {
  // The JSON path takes its text from "message" alone, while the raw path falls back to "error".
  // So {"error":"only error"} with status 400 reads "server returned 400 Bad Request" on one and
  // "only error" on the other. When both are present "message" wins, and an empty "message" counts
  // as absent.
  struct Case {
    int status;
    std::string body;
    std::string viaDo, viaRaw, code;
  };
  const Case cases[] = {
      {400, R"({"message":"Invalid email or password","code":"INVALID"})",
       "Invalid email or password", "Invalid email or password", "INVALID"},
      {400, R"({"error":"only error"})", "server returned 400 Bad Request", "only error", ""},
      {409, R"({"message":"m","error":"e"})", "m", "m", ""},
      {502, "<html><body>Bad gateway</body></html>", "server returned 502 Bad Gateway",
       "server returned 502 Bad Gateway", ""},
      {503, R"({"message":""})", "server returned 503 Service Unavailable",
       "server returned 503 Service Unavailable", ""},
  };
  for (const Case& tc : cases) {
    net::TestServer ts;
    ts.server().Get("/api/x", [&](const httplib::Request&, httplib::Response& res) {
      res.status = tc.status;
      // JSON bodies are labelled text/html here as well, so the decoder has to go by the body and
      // not by its declared type.
      res.set_content(tc.body, "text/html");
    });
    Client c(ts.start());

    auto r = ClientTestPeer(c).doJSON("GET", "/api/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), tc.viaDo);
    const auto* api = as<APIError>(r.error());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->Status, tc.status);
    EXPECT_EQ(api->Code, tc.code);
    EXPECT_FALSE(is(r.error(), ErrUnauthorized));

    auto raw = ClientTestPeer(c).newRawRequest(Context::background(), "GET", "/api/x", "", nullptr);
    ASSERT_TRUE(raw);
    net::Client http;
    auto resp = ClientTestPeer(c).sendRaw(http, std::move(*raw));
    // On the raw path an error status is still a successful send. The caller checks the status and
    // has decodeAPIError turn the response into an error, where doJSON returns that error itself.
    ASSERT_TRUE(resp);
    Error e = ClientTestPeer::decodeAPIError(*resp);
    EXPECT_EQ(e.text(), tc.viaRaw);
    EXPECT_EQ(as<APIError>(e)->Code, tc.code);
  }
}

// The arguments are status, code and message. The text is the message alone, so "C" and 401 do not
// show up in it.
TEST(Client, UnauthorizedMatchesOnlyStatus401) {
  EXPECT_TRUE(is(makeAPIError(401, "", "x"), ErrUnauthorized));
  EXPECT_FALSE(is(makeAPIError(403, "", "x"), ErrUnauthorized));
  EXPECT_FALSE(is(makeAPIError(401, "", "x"), ErrServerUnreachable));
  EXPECT_EQ(makeAPIError(401, "C", "Session expired").text(), "Session expired");
}

TEST(Client, TransportFailuresAreUnreachable) {
  net::TestServer ts;
  std::string base = ts.start();
  ts.stop();  // nothing listens on the port any more
  // The two extra slashes must be gone from the address in the error text, which is compared with
  // the plain base.
  Client c(base + "//");
  auto r = ClientTestPeer(c).doJSON("GET", "/api/org/tally/companies");
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), ErrServerUnreachable));
  EXPECT_EQ(r.error().text(), "server unreachable: Can't reach the server at " + base);
  // No answer arrived, so there is no status to report and the error is not an APIError.
  EXPECT_EQ(as<APIError>(r.error()), nullptr);

  // The space makes the URL unparsable, so the call fails before any connection is tried and must
  // not be reported as an unreachable server.
  Client bad("http://bad host");
  auto b = ClientTestPeer(bad).doJSON("GET", "/x");
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().text().starts_with("build request: parse ")) << b.error().text();
  EXPECT_FALSE(is(b.error(), ErrServerUnreachable));
}

TEST(Client, SuccessBodiesThatDoNotDecode) {
  net::TestServer ts;
  ts.server().Get("/empty",
                  [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  ts.server().Get("/html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>maintenance</html>", "text/html");
  });
  ts.server().Get("/wrong", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[{"id":7}]})", "application/json");
  });
  Client c(ts.start());
  // Accepts any JSON, so the failures for /empty and /html can come only from parsing the body.
  auto noOp = [](const json&) -> Status { return {}; };
  for (const char* path : {"/empty", "/html"}) {
    auto r = ClientTestPeer(c).doJSON("GET", path, nullptr, noOp);
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(r.error().text().starts_with("decode response: ")) << r.error().text();
  }
  EXPECT_TRUE(ClientTestPeer(c).doJSON("GET", "/empty")) << "no decoder, nothing to decode";
  // This body parses, but its id is a number where a string is expected. The error has to name the
  // field and both types, not just say that decoding failed.
  auto w = ClientTestPeer(c).doJSON("GET", "/wrong", nullptr, [](const json& j) {
    std::optional<std::vector<TallyCompany>> list;
    return decodeData(j, list);
  });
  ASSERT_FALSE(w);
  EXPECT_EQ(
      w.error().text(),
      "decode response: json: cannot unmarshal number into field TallyCompany.id of type string");
}

// Streams `head` and then filler until `total` bytes or the reader leaves.
void serveHuge(httplib::Response& res, int status, const std::string& head, size_t total,
               std::atomic<size_t>& served) {
  res.status = status;
  res.set_chunked_content_provider(
      "application/json", [head, total, &served](size_t offset, httplib::DataSink& sink) {
        // Offset 0 means nothing has been sent yet, so head goes out once, and later calls send 64
        // KiB of filler.
        std::string chunk = offset == 0 ? head : std::string(size_t{64} * 1024, 'x');
        if (served + chunk.size() > total) {
          sink.done();
          return true;
        }
        // Counted before the write, so a chunk the sink refuses is included.
        served += chunk.size();
        // A failed write returns false, which ends the answer once the reader has gone.
        return sink.write(chunk.data(), chunk.size());
      });
}

TEST(Client, AnswersPastTheCapAreNotReadWhole) {
  // 67108864 bytes, sixteen times the 4194304 that the client accepts.
  constexpr size_t kServed = 64 << 20;
  std::atomic<size_t> okServed{0};
  std::atomic<size_t> errServed{0};
  net::TestServer ts;
  ts.server().Get("/api/big", [&](const httplib::Request&, httplib::Response& res) {
    serveHuge(res, 200, R"({"data":")", kServed, okServed);
  });
  ts.server().Get("/api/bigerr", [&](const httplib::Request&, httplib::Response& res) {
    serveHuge(res, 500, R"({"message":")", kServed, errServed);
  });
  Client c(ts.start());

  // The decoder would accept anything, so the error comes from the size limit and not from the
  // content.
  auto big = ClientTestPeer(c).doJSON("GET", "/api/big", nullptr,
                                      [](const json&) -> Status { return {}; });
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "read response: answer larger than 4194304 bytes");

  // The message is cut with the body, so it never reaches the page whole.
  auto err = ClientTestPeer(c).doJSON("GET", "/api/bigerr");
  ASSERT_FALSE(err);
  // An oversized error body does not change the kind of error: it stays an APIError with status
  // 500, worded from the status because the cut body yields no message.
  EXPECT_EQ(err.error().text(), "server returned 500 Internal Server Error");
  ASSERT_NE(as<APIError>(err.error()), nullptr);
  EXPECT_EQ(as<APIError>(err.error())->Status, 500);
  EXPECT_LT(okServed.load(), kServed);
  EXPECT_LT(errServed.load(), kServed);
}

// A server that holds a request until released, so the caller's context
// decides how the exchange ends.
struct HeldServer {
  net::TestServer ts;
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, released = false;

  HeldServer() {
    ts.server().Get("/api/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu);
      entered = true;
      cv.notify_all();
      // Waiting gives up mu, which lets awaitEntered and the destructor take it. The ten seconds
      // bound a test in which nobody releases the handler.
      cv.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
      res.set_content("{}", "application/json");
    });
  }
  // The handler is released before the server is stopped, so it need not sit out its ten seconds.
  // The stop is explicit because members die in reverse order: cv and mu would be gone before ts.
  ~HeldServer() {
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
    ts.stop();
  }
  void awaitEntered() {
    std::unique_lock lock(mu);
    // The flag makes the order irrelevant: if the request came in before this call, the wait
    // returns at once.
    cv.wait_for(lock, std::chrono::seconds(10), [this] { return entered; });
  }
};

TEST(Client, RawPathCancellationPassesThroughButDeadlineIsUnreachable) {
  {
    HeldServer hs;
    Client c(hs.ts.start());
    auto [ctx, cancel] = withCancel(Context::background());
    // Cancelling only after the handler has been entered makes this a cancellation of a request in
    // flight, not of one that never left.
    std::thread canceller([&, cancel = cancel] {
      hs.awaitEntered();
      cancel();
    });
    auto raw = ClientTestPeer(c).newRawRequest(ctx, "GET", "/api/slow", "", nullptr);
    ASSERT_TRUE(raw);
    net::Client http;
    auto resp = ClientTestPeer(c).sendRaw(http, std::move(*raw));
    // Joined ahead of the assertion below, which may return: destroying a thread that is still
    // joinable ends the process.
    canceller.join();
    ASSERT_FALSE(resp);
    // The error must be Cancelled itself and not a wrapper around it, so callers can tell their
    // own cancellation from a network failure.
    EXPECT_TRUE(resp.error().sameIdentity(Cancelled)) << resp.error().text();
    EXPECT_FALSE(is(resp.error(), ErrServerUnreachable));
  }
  {
    HeldServer hs;
    Client c(hs.ts.start());
    // The handler holds the request for up to ten seconds, so the 200 ms deadline ends the
    // exchange first. To the caller a server that does not answer in time is an unreachable one.
    auto [ctx, cancel] = withTimeout(Context::background(), 200ms);
    auto raw = ClientTestPeer(c).newRawRequest(ctx, "GET", "/api/slow", "", nullptr);
    ASSERT_TRUE(raw);
    net::Client http;
    auto resp = ClientTestPeer(c).sendRaw(http, std::move(*raw));
    cancel();
    ASSERT_FALSE(resp);
    EXPECT_TRUE(is(resp.error(), ErrServerUnreachable)) << resp.error().text();
    EXPECT_FALSE(is(resp.error(), Cancelled));
  }
}

}  // namespace
}  // namespace tavrix::cloudapi
