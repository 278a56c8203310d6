/*
 * Collects request heads on one polling thread and hands complete ones to worker threads, so a
 * slow head occupies no worker. run owns the pending list; advance moves a connection into ready_,
 * work takes it into active_, and serveOne runs the handler, then closes the socket or puts it in
 * returned_ for run to await the next request. mu_ guards those three collections and stopping_,
 * and waker_ interrupts the poll when a connection comes back or stop is called. bind must succeed
 * before run.
 */
#include "shell/web/gate.h"

#include <algorithm>
#include <cerrno>

namespace tavrix::webshell {

namespace {

using Clock = std::chrono::steady_clock;

// Per thread because the handler runs on the worker that later reads it; serveOne clears it first,
// so one request's choice does not reach the next.
thread_local bool threadClosesAfter = false;

// A time already past gives 0, not a negative number, which run uses for no timeout; the upper
// bound keeps the cast within int.
int msUntil(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

bool waitFor(net::SocketHandle fd, bool read, int timeoutMs) {
  net::PollEntry p{fd, read};
  return net::pollSockets({&p, 1}, timeoutMs) && p.ready;
}

void refuse(net::SocketHandle fd, std::string_view status) {
  std::string answer =
      "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)net::sendNow(fd, answer.data(), answer.size());
  net::closeSocket(fd);
}

// One connection as httplib sees it: the buffered head first, then the
// socket, with every wait bounded and the body capped.
class ConnStream : public httplib::Stream {
 public:
  // limits_ is a reference, so the limits must outlive the stream. The body deadline starts here
  // and is shared by all reads of the request.
  ConnStream(net::SocketHandle fd, std::string buf, std::size_t headLen, const GateLimits& l)
      : fd_(fd),
        buf_(std::move(buf)),
        headLen_(headLen),
        limits_(l),
        bodyDeadline_(Clock::now() + l.bodyDeadline) {}

  bool is_readable() const override { return pos_ < buf_.size() || waitFor(fd_, true, readWait()); }
  bool is_writable() const override {
    return waitFor(fd_, false, static_cast<int>(limits_.ioTimeout.count()));
  }
  // consumed_ counts head bytes as well, which is why headLen_ is part of the cap. The check comes
  // before the read, so the total can pass the cap by one read before the next call fails.
  ssize_t read(char* ptr, std::size_t size) override {
    // Chunk framing of a body at the cap stays well within 64 KiB.
    if (consumed_ > headLen_ + limits_.maxBody + (size_t{64} * 1024)) return -1;
    if (pos_ < buf_.size()) {
      std::size_t n = std::min(size, buf_.size() - pos_);
      std::copy_n(buf_.data() + pos_, n, ptr);
      pos_ += n;
      consumed_ += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      if (!waitFor(fd_, true, readWait())) return -1;
      long n = net::receiveNow(fd_, ptr, size);
      // Readiness can prove false by the time of the receive, so wait again rather than report an
      // error.
      if (n == net::kWouldBlock) continue;
      if (n > 0) consumed_ += static_cast<std::size_t>(n);
      return n;
    }
  }
  ssize_t write(const char* ptr, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      // Each wait gets a fresh ioTimeout; the body deadline does not limit the response.
      if (!is_writable()) return -1;
      long n = net::sendNow(fd_, ptr + done, size - done);
      if (n == net::kWouldBlock) continue;
      if (n <= 0) return -1;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = net::peerAddress(fd_, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = net::localAddress(fd_, port);
  }
  socket_t socket() const override { return static_cast<socket_t>(fd_); }

  // Bytes of the next pipelined request, if any came with this one.
  std::string leftover() const { return buf_.substr(pos_); }

 private:
  int readWait() const {
    return std::min(static_cast<int>(limits_.ioTimeout.count()), msUntil(bodyDeadline_));
  }
  net::SocketHandle fd_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::size_t headLen_;
  std::size_t consumed_ = 0;
  const GateLimits& limits_;
  Clock::time_point bodyDeadline_;
};

// The length of the head (through its blank line) or 0 while incomplete.
// httplib ends a head at the first line that is only "\r\n".
std::size_t headLength(std::string_view buf) {
  // For "GET / HTTP/1.1\r\n\r\n" the match starts at index 15, and 15 + 3 = 18 is the full length.
  auto end = buf.find("\n\r\n");
  return end == std::string_view::npos ? 0 : end + 3;
}

}  // namespace

HeadCheck checkHead(std::string_view buf, const GateLimits& limits) {
  if (std::size_t head = headLength(buf); head != 0) {
    // The extra 2 covers the request line and the blank line: with a limit of 100, 102 newlines
    // pass and 103 are refused.
    if (static_cast<std::size_t>(std::count(buf.begin(), buf.begin() + static_cast<long>(head),
                                            '\n')) > limits.maxHeaderLines + 2) {
      return {HeadCheck::kRefused};
    }
    return {HeadCheck::kComplete, head};
  }
  if (buf.size() >= limits.maxHead) return {HeadCheck::kRefused};
  return {};
}

void Gate::closeAfterThisRequest() { threadClosesAfter = true; }

Gate::Gate(RequestHandler handler, GateLimits limits)
    : handler_(std::move(handler)), limits_(limits) {}

Gate::~Gate() {
  stop();
  if (listenFd_ != net::kNoSocket) net::closeSocket(listenFd_);
}

Result<int> Gate::bind(const std::string& host, int port) {
  return net::listenNonBlocking(host, port, listenFd_);
}

void Gate::acceptAll(std::vector<Conn>& pending) {
  for (;;) {
    bool outOfHandles = false;
    net::SocketHandle fd = net::acceptNonBlocking(listenFd_, outOfHandles);
    if (fd == net::kNoSocket) {
      // Out of descriptors: the oldest waiting head makes room.
      if (outOfHandles && !pending.empty()) {
        net::closeSocket(pending.front().fd);
        pending.erase(pending.begin());
        continue;
      }
      return;
    }
    Conn c{fd, {}, Clock::now() + limits_.headDeadline};
    if (advance(c)) continue;
    if (pending.size() >= limits_.maxPending) {
      net::closeSocket(pending.front().fd);
      pending.erase(pending.begin());
    }
    pending.push_back(std::move(c));
  }
}

// True means the connection has left the caller's hands, dispatched or closed; false means it
// needs more bytes. The buffer is checked before receiving because a pipelined request may already
// be complete in it, and no socket event would announce that.
bool Gate::advance(Conn& c) {
  char buf[16 * 1024];
  for (;;) {
    HeadCheck check = checkHead(c.buf, limits_);
    if (check.state == HeadCheck::kRefused) {
      refuse(c.fd, "431 Request Header Fields Too Large");
      return true;
    }
    if (check.state == HeadCheck::kComplete) {
      dispatch(std::move(c));
      return true;
    }
    // Never 0 here, since checkHead refuses an incomplete head of maxHead bytes; a receive of size
    // 0 would look like a closed peer.
    std::size_t room = std::min(sizeof buf, limits_.maxHead - c.buf.size());
    long n = net::receiveNow(c.fd, buf, room);
    if (n == net::kWouldBlock) return false;
    if (n <= 0) {
      net::closeSocket(c.fd);
      return true;
    }
    c.buf.append(buf, static_cast<std::size_t>(n));
  }
}

void Gate::dispatch(Conn c) {
  MutexLock lock(mu_);
  if (stopping_) {
    net::closeSocket(c.fd);
    return;
  }
  ready_.push_back(std::move(c));
  cv_.notifyOne();
}

Status Gate::run() {
  if (listenFd_ == net::kNoSocket) return fail("web shell: not bound");
  for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
  std::vector<Conn> pending;
  std::vector<net::PollEntry> fds;
  for (;;) {
    std::vector<Conn> back;
    {
      MutexLock lock(mu_);
      if (stopping_) break;
      back.swap(returned_);
    }
    for (auto& c : back) {
      // The wait for a next request on a kept connection is bounded by the same head deadline.
      c.deadline = Clock::now() + limits_.headDeadline;
      if (!advance(c)) pending.push_back(std::move(c));
    }
    auto now = Clock::now();
    std::erase_if(pending, [&](Conn& c) {
      if (c.deadline > now) return false;
      net::closeSocket(c.fd);
      return true;
    });
    fds.assign({{waker_.handle(), true}, {listenFd_, true}});
    int timeout = -1;
    for (const auto& c : pending) {
      fds.push_back({c.fd, true});
      // msUntil drops fractions, so 0.4 ms left would give 0 and make the loop spin; the extra 1
      // sleeps past the deadline.
      int ms = msUntil(c.deadline) + 1;
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    if (!net::pollSockets(fds, timeout)) break;
    if (fds[0].ready) waker_.drain();
    // Entries 0 and 1 are the waker and the listener, so pending[0] matches fds[2]. erase_if tests
    // the elements once each in order, which keeps i in step. acceptAll must come afterwards
    // because it changes pending.
    std::size_t i = 2;
    std::erase_if(pending, [&](Conn& c) { return fds[i++].ready && advance(c); });
    if (fds[1].ready) acceptAll(pending);
  }
  for (auto& c : pending) net::closeSocket(c.fd);
  // Join before emptying the queues, as a worker may have returned a connection that run had not
  // yet collected.
  for (auto& t : workers_) t.join();
  workers_.clear();
  MutexLock lock(mu_);
  for (auto& c : ready_) net::closeSocket(c.fd);
  for (auto& c : returned_) net::closeSocket(c.fd);
  ready_.clear();
  returned_.clear();
  return {};
}

void Gate::stop() {
  MutexLock lock(mu_);
  stopping_ = true;
  // Shutting down wakes workers blocked on these sockets, while closing stays with serveOne. It
  // erases and closes under the same lock, so no handle here can already be closed and reused.
  for (net::SocketHandle fd : active_) net::shutdownSocket(fd);
  cv_.notifyAll();
  waker_.wake();
}

void Gate::work() {
  for (;;) {
    Conn c;
    {
      MutexLock lock(mu_);
      cv_.wait(lock, [this]() REQUIRES(mu_) { return stopping_ || !ready_.empty(); });
      // Stopping wins over queued work; run closes what remains in ready_.
      if (stopping_) return;
      c = std::move(ready_.front());
      ready_.pop_front();
      active_.insert(c.fd);
    }
    serveOne(std::move(c));
  }
}

void Gate::serveOne(Conn c) {
  std::size_t head = headLength(c.buf);
  ConnStream stream(c.fd, std::move(c.buf), head, limits_);
  bool closed = false;
  threadClosesAfter = false;
  bool ok = handler_(stream, closed);
  bool keep = ok && !closed && !threadClosesAfter;
  MutexLock lock(mu_);
  active_.erase(c.fd);
  if (!keep || stopping_) {
    net::closeSocket(c.fd);
    return;
  }
  // Pipelined bytes travel with the connection, and run sets the empty deadline when it collects
  // it.
  returned_.push_back(Conn{c.fd, stream.leftover(), {}});
  waker_.wake();
}

}  // namespace tavrix::webshell
