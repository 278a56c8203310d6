// The web shell's front door: owns the listening socket and every
// connection, and hands a connection to a worker only once its whole
// request head has arrived within its limits.
//
// httplib reads a request head as it comes, one blocking worker per
// connection, with no cap on its size or on how long it takes: a few idle
// or slow sockets froze every worker and one endless head filled memory.
// Here one thread waits on all connections still sending a head (bounded
// in bytes, lines and time, so none costs more than 64 KiB or a worker),
// and keep-alive connections come back to it between requests.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "net/socket.h"

namespace tavrix::webshell {

struct GateLimits {
  std::size_t maxHead = std::size_t{64} * 1024;  // request line and headers
  std::size_t maxHeaderLines = 100;
  std::chrono::milliseconds headDeadline{10000};  // the whole head, from the first wait
  std::size_t maxPending = 512;                   // connections still sending a head
  std::size_t maxBody = 1 << 20;                  // plus chunk framing; the rest is refused
  std::chrono::milliseconds bodyDeadline{30000};
  std::chrono::milliseconds ioTimeout{5000};  // one read or write of a body or answer
  int workers = 16;
};

// Where a buffered request head stands against the limits: still arriving,
// complete (length: through its blank line), or to be refused with 431.
struct HeadCheck {
  enum State : uint8_t { kIncomplete, kComplete, kRefused } state = kIncomplete;
  std::size_t length = 0;
};
HeadCheck checkHead(std::string_view buf, const GateLimits& limits);

// Answers one request whose head is already buffered in the stream; sets
// `closed` when the connection must not be reused.
using RequestHandler = std::function<bool(httplib::Stream&, bool& closed)>;

class Gate {
 public:
  Gate(RequestHandler handler, GateLimits limits);
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Binds host:port (0: any free port) and returns the port.
  Result<int> bind(const std::string& host, int port);
  // Accepts and serves until stop(); returns once every worker has ended.
  Status run();
  // Ends run(): closes waiting connections and shuts down active ones.
  // Safe from any thread, also before or without run().
  void stop();

  // Called from a handler: the connection ends after this answer (a refused
  // request's unread body must not be taken for the next request).
  static void closeAfterThisRequest();

 private:
  struct Conn {
    net::SocketHandle fd = net::kNoSocket;
    std::string buf;  // bytes read and not yet consumed
    std::chrono::steady_clock::time_point deadline;
  };
  void acceptAll(std::vector<Conn>& pending);
  // True when the connection left `pending` (dispatched or closed).
  bool advance(Conn& c);
  void dispatch(Conn c);
  void work();
  void serveOne(Conn c);

  RequestHandler handler_;
  GateLimits limits_;
  net::SocketHandle listenFd_ = net::kNoSocket;
  net::Waker waker_;

  Mutex mu_;
  CondVar cv_;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::deque<Conn> ready_ GUARDED_BY(mu_);              // heads complete, awaiting a worker
  std::vector<Conn> returned_ GUARDED_BY(mu_);          // keep-alive connections back from workers
  std::set<net::SocketHandle> active_ GUARDED_BY(mu_);  // sockets a worker is serving
  std::vector<std::thread> workers_;
};

}  // namespace tavrix::webshell
