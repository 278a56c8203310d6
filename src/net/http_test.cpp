/*
 * Exercises the client against real local servers: request building, uploads, streamed downloads,
 * connection reuse and the way errors are told apart. Handlers run on the server's side and hand
 * what they saw back through the response or captured variables. Tests that need a waiting server
 * hold its handler on an atomic flag, which must be set at the end so that the server can finish.
 * Time-outs and cancellations are real delays of 100 to 200 ms.
 */
#include "net/http.h"

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "net/test_server.h"

namespace tavrix::net {
namespace {

using namespace std::chrono_literals;

// Reads to the end before closing, which also leaves the connection fit for reuse. The error text
// is evaluated only if the expectation fails, so a good result is never asked for its error.
std::string readBody(Response& r) {
  auto s = readAll(*r.body);
  EXPECT_TRUE(s.has_value()) << s.error().text();
  EXPECT_TRUE(r.body->close().has_value());
  return s.value_or("");
}

Request post(const std::string& url, std::string body) {
  auto r = Request::make("POST", url);
  EXPECT_TRUE(r.has_value());
  r->body = std::move(body);
  return std::move(*r);
}

// Waits for `flag`, bounded so a broken client cannot hang the server thread.
void waitFor(const std::atomic<bool>& flag) {
  // At most 1000 naps of 10 ms, about 10 seconds.
  for (int i = 0; i < 1000 && !flag; ++i) std::this_thread::sleep_for(10ms);
}

// Needs no server. The two refusals come from different checks: a space in the host fails in the
// parser, while ftp parses and is turned down by the scheme check, which has its own wording.
TEST(Request, MakeRejectsURLsThatCannotBeSent) {
  EXPECT_TRUE(Request::make("GET", "http://localhost:9000/").has_value());
  auto spaced = Request::make("GET", "http://my host:9000/");
  ASSERT_FALSE(spaced.has_value());
  EXPECT_TRUE(spaced.error().text().starts_with("parse \"http://my host:9000/\": "))
      << spaced.error().text();
  auto ftp = Request::make("GET", "ftp://x/");
  ASSERT_FALSE(ftp.has_value());
  EXPECT_EQ(ftp.error().text(), "Get \"ftp://x/\": unsupported protocol scheme \"ftp\"");
}

// The handler returns the received type and body in its answer, so one exchange checks both
// directions.
TEST(Client, SendsHeadersAndBodyAndCapturesTheAnswer) {
  TestServer ts;
  ts.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Seen-Type", req.get_header_value("Content-Type"));
    res.set_content("got:" + req.body, "text/plain");
  });
  std::string base = ts.start();
  Client c;
  Request req = post(base + "/echo", "hello");
  req.setHeader("Content-Type", "text/xml;charset=utf-8");
  auto resp = c.send(Context::background(), std::move(req));
  ASSERT_TRUE(resp.has_value()) << resp.error().text();
  EXPECT_EQ(resp->status, 201);
  // Asked for in lower case although the server set it in mixed case, so this also covers the
  // case-insensitive lookup.
  EXPECT_EQ(resp->header("x-seen-type"), "text/xml;charset=utf-8");
  EXPECT_EQ(readBody(*resp), "got:hello");
}

TEST(Client, StreamsARequestBodyOfUnknownLength) {
  TestServer ts;
  std::string seen;
  std::string encoding;
  ts.server().Post("/up", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.body;
    encoding = req.get_header_value("Transfer-Encoding");
    res.set_content("ok", "text/plain");
  });
  std::string base = ts.start();
  std::string payload(300'000, 'x');
  // Puts a changing letter at each seventh byte ('a', 'h', 'o' and so on), so that blocks lost or
  // swapped on the way would show in the comparison.
  for (size_t i = 0; i < payload.size(); i += 7) payload[i] = static_cast<char>('a' + (i % 26));
  auto req = Request::make("POST", base + "/up");
  // bodyLength keeps its default of -1, which is what leads to the chunked encoding checked below.
  req->bodyStream = std::make_unique<StringReader>(payload);
  Client c;
  auto resp = c.send(Context::background(), std::move(*req));
  ASSERT_TRUE(resp.has_value()) << resp.error().text();
  EXPECT_EQ(readBody(*resp), "ok");
  EXPECT_EQ(encoding, "chunked");
  EXPECT_EQ(seen.size(), payload.size());
  // Compared as a bool, so a mismatch does not print two strings of 300,000 bytes.
  EXPECT_TRUE(seen == payload);
}

// The answer is far larger than the client's 64 KiB buffer and is read 1000 bytes at a time, so
// the transfer can pause and resume many times. Bytes lost or repeated around a pause would break
// the pattern or the total.
TEST(Client, StreamsALargeAnswerInSmallReads) {
  TestServer ts;
  constexpr size_t kSize = 24 << 20;
  ts.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [](size_t offset, httplib::DataSink& sink) {
                                       std::string block(size_t{256} * 1024, '\0');
                                       // The value depends on the position in the whole body and
                                       // repeats every 251 bytes. A block of 262144 bytes leaves a
                                       // remainder of 100 against that period, so a missing block
                                       // would shift what follows.
                                       for (size_t i = 0; i < block.size(); ++i)
                                         block[i] = static_cast<char>((offset + i) * 31 % 251);
                                       sink.write(block.data(), block.size());
                                       // 24 MiB is 96 blocks of 256 KiB, so the last one ends
                                       // exactly at kSize.
                                       if (offset + block.size() >= kSize) sink.done();
                                       return true;
                                     });
  });
  std::string base = ts.start();
  Client c;
  auto resp = c.send(Context::background(), *Request::make("GET", base + "/big"));
  ASSERT_TRUE(resp.has_value()) << resp.error().text();
  size_t total = 0;
  bool same = true;
  char buf[1000];
  for (;;) {
    auto n = resp->body->read(buf);
    ASSERT_TRUE(n.has_value()) << n.error().text();
    // buf is not empty, so 0 can only mean the end of the body.
    if (*n == 0) break;
    for (size_t i = 0; i < *n; ++i)
      same = same && buf[i] == static_cast<char>((total + i) * 31 % 251);
    total += *n;
  }
  EXPECT_EQ(total, kSize);
  EXPECT_TRUE(same);
  EXPECT_TRUE(resp->body->close().has_value());
}

// The client's port identifies its TCP connection, so the number of different ports is the number
// of connections opened: one for three requests with reuse, three without.
TEST(Client, ConnectionReuseFollowsTheTransportSetting) {
  TestServer ts;
  std::mutex mu;
  std::set<int> ports;
  ts.server().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    ports.insert(req.remote_port);
    res.set_content("ok", "text/plain");
  });
  std::string base = ts.start();
  for (bool reuse : {true, false}) {
    ports.clear();
    // A new Client for each pass, so the second cannot find connections cached by the first.
    Client c(TransportOptions{.reuseConnections = reuse});
    for (int i = 0; i < 3; ++i) {
      auto resp = c.send(Context::background(), *Request::make("GET", base + "/"));
      ASSERT_TRUE(resp.has_value()) << resp.error().text();
      // The body has to be read to its end before the next request can reuse the connection.
      EXPECT_EQ(readBody(*resp), "ok");
    }
    EXPECT_EQ(ports.size(), reuse ? 1U : 3U) << "reuse=" << reuse;
  }
}

// Takes a port that a server held a moment ago, so that connecting to it is refused.
TEST(Client, RefusedConnectionIsNeitherTimeoutNorCancellation) {
  int port;
  {
    TestServer ts;
    ts.start();
    port = ts.port();
  }
  Client c;
  auto resp =
      c.send(Context::background(), post("http://127.0.0.1:" + std::to_string(port) + "/", "x"));
  ASSERT_FALSE(resp.has_value());
  EXPECT_TRUE(resp.error().text().starts_with("Post \"http://127.0.0.1:")) << resp.error().text();
  EXPECT_FALSE(is(resp.error(), ErrTimeout));
  EXPECT_FALSE(is(resp.error(), Cancelled));
}

// A server that answers only once released, for the waiting cases below.
struct StallingServer {
  TestServer ts;
  std::atomic<bool> release{false};
  std::string base;
  StallingServer() {
    ts.server().Post("/", [this](const httplib::Request&, httplib::Response& res) {
      waitFor(release);
      res.set_content("late", "text/plain");
    });
    base = ts.start();
  }
  // Runs before ts is destroyed, so a handler still waiting is let go and does not hold up the
  // shutdown for its full 10 seconds.
  ~StallingServer() { release = true; }
};

// Each case has a single reason to stop waiting, after about 200 ms, against a server that does
// not answer. The error must carry that reason and still begin with the method and URL.
TEST(Client, WaitsEndWithTheirOwnErrors) {
  StallingServer s;
  struct Case {
    const char* name;
    TransportOptions opts;
    Duration clientTimeout;
    Duration ctxTimeout;
    bool cancel;
    const Error* want;
  };
  // A zero duration switches that limit off.
  const Case cases[] = {
      {"response header time-out", {.responseHeaderTimeout = 200ms}, 0s, 0s, false, &ErrTimeout},
      {"overall time-out", {}, 200ms, 0s, false, &ErrTimeout},
      {"context deadline", {}, 0s, 200ms, false, &DeadlineExceeded},
      {"cancellation", {}, 0s, 0s, true, &Cancelled},
  };
  for (const Case& tc : cases) {
    Client c(tc.opts, tc.clientTimeout);
    auto [ctx, cancel] = tc.ctxTimeout.count() > 0
                             ? withTimeout(Context::background(), tc.ctxTimeout)
                             : withCancel(Context::background());
    // Declared after ctx and cancel, so it is joined before they are destroyed; the thread uses
    // cancel by reference.
    std::jthread canceller;
    if (tc.cancel)
      canceller = std::jthread([&cancel] {
        std::this_thread::sleep_for(200ms);
        cancel();
      });
    auto resp = c.send(ctx, post(s.base + "/", "x"));
    ASSERT_FALSE(resp.has_value()) << tc.name;
    EXPECT_TRUE(is(resp.error(), *tc.want)) << tc.name << ": " << resp.error().text();
    EXPECT_TRUE(resp.error().text().starts_with("Post \"" + s.base + "/\": "))
        << resp.error().text();
    // A context that ends must not look like a time-out of the transport, even when its own
    // deadline was the cause.
    if (tc.want != &ErrTimeout) {
      EXPECT_FALSE(is(resp.error(), ErrTimeout)) << tc.name;
    }
    cancel();
  }
}

// In both halves send() succeeds because the headers arrive, and the trouble comes later: first a
// connection that drops, then a cancellation while read() waits for data.
TEST(Client, ErrorsWhileReadingTheBodySurfaceFromRead) {
  TestServer ts;
  std::atomic<bool> release{false};
  ts.server().Get("/drop", [](const httplib::Request&, httplib::Response& res) {
    // Announces 1,000,000 bytes but sends 100,000. The second call comes with offset 100,000 and
    // fails, so the body ends short of its announced length.
    res.set_content_provider(1'000'000, "text/plain",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0)
                                 return false;  // drop the connection after the first block
                               std::string block(100'000, 'a');
                               sink.write(block.data(), block.size());
                               return true;
                             });
  });
  ts.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      // Sends four bytes and then stalls, which leaves the client with a started but unfinished
      // body.
      if (offset == 0) {
        sink.write("head", 4);
        return true;
      }
      waitFor(release);
      sink.done();
      return true;
    });
  });
  std::string base = ts.start();
  Client c;

  auto dropped = c.send(Context::background(), *Request::make("GET", base + "/drop"));
  ASSERT_TRUE(dropped.has_value());
  auto all = readAll(*dropped->body);
  ASSERT_FALSE(all.has_value());
  EXPECT_FALSE(is(all.error(), ErrTimeout));

  auto [ctx, cancel] = withCancel(Context::background());
  auto slow = c.send(ctx, *Request::make("GET", base + "/slow"));
  ASSERT_TRUE(slow.has_value());
  char buf[16];
  // Returns the four bytes at hand instead of waiting to fill all 16.
  auto first = slow->body->read(buf);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::string(buf, *first), "head");
  // Fires while readAll() below is waiting, so the cancellation has to interrupt a read in
  // progress.
  std::jthread canceller([&cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto rest = readAll(*slow->body);
  ASSERT_FALSE(rest.has_value());
  EXPECT_TRUE(is(rest.error(), Cancelled)) << rest.error().text();
  // Closing still succeeds after a failed read.
  EXPECT_TRUE(slow->body->close().has_value());
  // Lets the stalled handler finish so that the server can stop without waiting out its limit.
  release = true;
}

}  // namespace
}  // namespace tavrix::net
