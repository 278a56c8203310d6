#include "shell/web/gate.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace tavrix::webshell {

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool t_closeAfter = false;

int msUntil(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

void refuse(int fd, std::string_view status) {
  std::string answer =
      "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

std::string addressText(const sockaddr_storage& a, int& port) {
  char host[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
  }
  return host;
}

// One connection as httplib sees it: the buffered head first, then the
// socket, with every wait bounded and the body capped.
class ConnStream : public httplib::Stream {
 public:
  ConnStream(int fd, std::string buf, std::size_t headLen, const GateLimits& l)
      : fd_(fd),
        buf_(std::move(buf)),
        headLen_(headLen),
        limits_(l),
        bodyDeadline_(Clock::now() + l.bodyDeadline) {}

  bool is_readable() const override {
    return pos_ < buf_.size() || waitFor(fd_, POLLIN, readWait());
  }
  bool is_writable() const override {
    return waitFor(fd_, POLLOUT, static_cast<int>(limits_.ioTimeout.count()));
  }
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
    if (!waitFor(fd_, POLLIN, readWait())) return -1;
    ssize_t n = ::recv(fd_, ptr, size, 0);
    if (n > 0) consumed_ += static_cast<std::size_t>(n);
    return n;
  }
  ssize_t write(const char* ptr, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      if (!is_writable()) return -1;
      ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return -1;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = addressText(a, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = addressText(a, port);
  }
  socket_t socket() const override { return fd_; }

  // Bytes of the next pipelined request, if any came with this one.
  std::string leftover() const { return buf_.substr(pos_); }

 private:
  int readWait() const {
    return std::min(static_cast<int>(limits_.ioTimeout.count()), msUntil(bodyDeadline_));
  }
  int fd_;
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
  auto end = buf.find("\n\r\n");
  return end == std::string_view::npos ? 0 : end + 3;
}

}  // namespace

HeadCheck checkHead(std::string_view buf, const GateLimits& limits) {
  if (std::size_t head = headLength(buf); head != 0) {
    if (static_cast<std::size_t>(std::count(buf.begin(), buf.begin() + static_cast<long>(head),
                                            '\n')) > limits.maxHeaderLines + 2) {
      return {HeadCheck::kRefused};
    }
    return {HeadCheck::kComplete, head};
  }
  if (buf.size() >= limits.maxHead) return {HeadCheck::kRefused};
  return {};
}

void Gate::closeAfterThisRequest() { t_closeAfter = true; }

Gate::Gate(RequestHandler handler, GateLimits limits)
    : handler_(std::move(handler)), limits_(limits) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Gate::~Gate() {
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

Result<int> Gate::bind(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || res == nullptr) {
    return fail(errorf("listen on {}: not an address", host));
  }
  int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // A burst of connections waits in the kernel rather than being refused.
  bool ok =
      fd >= 0 && ::bind(fd, res->ai_addr, res->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0;
  ::freeaddrinfo(res);
  if (!ok) {
    int e = errno;
    if (fd >= 0) ::close(fd);
    return fail(errnoError("listen", host + ":" + service, e));
  }
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int bound = 0;
  addressText(a, bound);
  listenFd_ = fd;
  return bound;
}

void Gate::acceptAll(std::vector<Conn>& pending) {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the oldest waiting head makes room.
      if ((errno == EMFILE || errno == ENFILE) && !pending.empty()) {
        ::close(pending.front().fd);
        pending.erase(pending.begin());
        continue;
      }
      return;
    }
    Conn c{fd, {}, Clock::now() + limits_.headDeadline};
    if (advance(c)) continue;
    if (pending.size() >= limits_.maxPending) {
      ::close(pending.front().fd);
      pending.erase(pending.begin());
    }
    pending.push_back(std::move(c));
  }
}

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
    std::size_t room = std::min(sizeof buf, limits_.maxHead - c.buf.size());
    ssize_t n = ::recv(c.fd, buf, room, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) {
      ::close(c.fd);
      return true;
    }
    c.buf.append(buf, static_cast<std::size_t>(n));
  }
}

void Gate::dispatch(Conn c) {
  std::lock_guard lock(mu_);
  if (stopping_) {
    ::close(c.fd);
    return;
  }
  ready_.push_back(std::move(c));
  cv_.notify_one();
}

Status Gate::run() {
  if (listenFd_ < 0) return fail("web shell: not bound");
  for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
  std::vector<Conn> pending;
  std::vector<pollfd> fds;
  for (;;) {
    std::vector<Conn> back;
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      back.swap(returned_);
    }
    for (auto& c : back) {
      c.deadline = Clock::now() + limits_.headDeadline;
      if (!advance(c)) pending.push_back(std::move(c));
    }
    auto now = Clock::now();
    std::erase_if(pending, [&](Conn& c) {
      if (c.deadline > now) return false;
      ::close(c.fd);
      return true;
    });
    fds.assign({{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}});
    int timeout = -1;
    for (const auto& c : pending) {
      fds.push_back({c.fd, POLLIN, 0});
      int ms = msUntil(c.deadline) + 1;
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      uint64_t v;
      (void)!::read(wakeFd_, &v, sizeof v);
    }
    std::size_t i = 2;
    std::erase_if(pending, [&](Conn& c) { return fds[i++].revents != 0 && advance(c); });
    if (fds[1].revents != 0) acceptAll(pending);
  }
  for (auto& c : pending) ::close(c.fd);
  for (auto& t : workers_) t.join();
  workers_.clear();
  std::lock_guard lock(mu_);
  for (auto& c : ready_) ::close(c.fd);
  for (auto& c : returned_) ::close(c.fd);
  ready_.clear();
  returned_.clear();
  return {};
}

void Gate::stop() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  for (int fd : active_) ::shutdown(fd, SHUT_RDWR);
  cv_.notify_all();
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

void Gate::work() {
  for (;;) {
    Conn c;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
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
  t_closeAfter = false;
  bool ok = handler_(stream, closed);
  bool keep = ok && !closed && !t_closeAfter;
  std::lock_guard lock(mu_);
  active_.erase(c.fd);
  if (!keep || stopping_) {
    ::close(c.fd);
    return;
  }
  returned_.push_back(Conn{c.fd, stream.leftover(), {}});
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

}  // namespace tavrix::webshell
