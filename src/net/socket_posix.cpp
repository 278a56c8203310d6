/*
 * Wraps the Linux socket calls in functions that pass descriptors around as integers. Blocking
 * callers get a handle from listenLoopback, connectLoopback or acceptSocket and move bytes with
 * receiveSome and sendAll. Non-blocking callers use listenNonBlocking, acceptNonBlocking,
 * receiveNow and sendNow, and wait in pollSockets after kWouldBlock. A Waker's handle can sit
 * among the polled entries so that another thread can end the wait. Waker closes its own
 * descriptor; other handles belong to the caller, who ends them with closeSocket.
 */
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include "net/socket.h"

namespace tavrix::net {

namespace {

int fdOf(SocketHandle s) { return static_cast<int>(s); }

// A family other than IPv4 or IPv6 gives an empty string and leaves port as it was.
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

}  // namespace

SocketHandle listenLoopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  // The zeroed address asks for port 0, so the kernel picks a free one; getsockname then
  // overwrites a with the port really bound.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  port = ntohs(a.sin_port);
  return fd;
}

SocketHandle connectLoopback(int port, int timeoutSeconds) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return kNoSocket;
  }
  // Set after connect, so the limits cover later sends and receives but not the connect itself.
  // Zero seconds means no limit.
  timeval tv{timeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

SocketHandle acceptSocket(SocketHandle listener) {
  int c = ::accept4(fdOf(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return c < 0 ? kNoSocket : c;
}

long receiveSome(SocketHandle s, char* buf, size_t n) { return ::recv(fdOf(s), buf, n, 0); }

// send may take only part of the data: if 4 of 10 bytes go, the loop drops those and offers the
// other 6. After false, some bytes may already have been sent.
bool sendAll(SocketHandle s, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fdOf(s), data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void closeSocket(SocketHandle s) {
  // shutdown wakes a thread blocked in accept on this socket; close alone
  // does not on Linux.
  ::shutdown(fdOf(s), SHUT_RDWR);
  ::close(fdOf(s));
}

Result<int> listenNonBlocking(const std::string& host, int port, SocketHandle& out) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICHOST rules out a name lookup, which could block, so a name such as localhost is
  // refused.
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
  // A request for port 0 lets the kernel choose, so the socket is asked which port it got. out is
  // written only on this success path.
  int bound = 0;
  localAddress(fd, bound);
  out = fd;
  return bound;
}

SocketHandle acceptNonBlocking(SocketHandle listener, bool& outOfHandles) {
  // Linux does not pass the listener's non-blocking mode on to accepted sockets, so the flags are
  // given again here.
  int fd = ::accept4(fdOf(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  // EMFILE is the process's own descriptor limit, ENFILE the whole system's.
  outOfHandles = fd < 0 && (errno == EMFILE || errno == ENFILE);
  return fd < 0 ? kNoSocket : fd;
}

long receiveNow(SocketHandle s, char* buf, size_t n) {
  ssize_t got = ::recv(fdOf(s), buf, n, 0);
  // An interrupted call is reported like an empty buffer, so the caller simply polls and tries
  // again; -1 stays reserved for other errors.
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return kWouldBlock;
  return got;
}

// May take fewer than n bytes; the caller goes on from data plus the returned count.
long sendNow(SocketHandle s, const char* data, size_t n) {
  ssize_t sent = ::send(fdOf(s), data, n, MSG_NOSIGNAL);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return kWouldBlock;
  return sent;
}

// The descriptor number stays taken, so a thread still using it cannot hit a newer socket;
// closeSocket must still follow.
void shutdownSocket(SocketHandle s) { ::shutdown(fdOf(s), SHUT_RDWR); }

bool limitUnsentBytes(SocketHandle s, int bytes) {
  return ::setsockopt(fdOf(s), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes) == 0;
}

std::string peerAddress(SocketHandle s, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getpeername(fdOf(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  return addressText(a, port);
}

std::string localAddress(SocketHandle s, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(fdOf(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  return addressText(a, port);
}

bool isLoopbackAddress(std::string_view host, bool v6) {
  std::string h(host);
  if (v6) {
    in6_addr a{};
    return inet_pton(AF_INET6, h.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
  }
  in_addr a{};
  return inet_pton(AF_INET, h.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

bool pollSockets(std::span<PollEntry> entries, int timeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(entries.size());
  for (const auto& e : entries)
    fds.push_back({fdOf(e.s), static_cast<short>(e.read ? POLLIN : POLLOUT), 0});
  int n = ::poll(fds.data(), fds.size(), timeoutMs);
  // An interrupted wait counts as success but returns before the ready flags are written.
  if (n < 0) return errno == EINTR;
  // Hang-ups and errors set revents too, so ready can mean that the next read or write will fail.
  for (size_t i = 0; i < entries.size(); ++i) entries[i].ready = fds[i].revents != 0;
  return true;
}

// One eventfd serves as both ends, which is why the destructor closes only read_.
Waker::Waker() {
  read_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  write_ = read_;
}

Waker::~Waker() {
  if (read_ >= 0) ::close(fdOf(read_));
}

void Waker::wake() const {
  uint64_t one = 1;
  (void)!::write(fdOf(write_), &one, sizeof one);
}

// A read returns the whole count and resets it, so three wakes need one drain. With nothing
// pending it returns at once, as the descriptor is non-blocking.
void Waker::drain() const {
  uint64_t v = 0;
  (void)!::read(fdOf(read_), &v, sizeof v);
}

}  // namespace tavrix::net
