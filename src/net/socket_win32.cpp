/*
 * Provides the socket functions over Winsock, where errors come from WSAGetLastError and
 * non-blocking mode takes a separate call. Sockets are made through newSocket, which starts the
 * library first; raw and handleOf convert between SOCKET and the integer handles that callers
 * hold. Non-blocking callers wait in pollSockets when receiveNow or sendNow returns kWouldBlock. A
 * Waker joins that wait with the reading end of a connected socket pair, which it owns and closes
 * itself.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <vector>

#include "base/win32.h"
#include "net/socket.h"

namespace tavrix::net {

namespace {

// call_once holds back other first callers until WSAStartup has returned, so none of them goes on
// to make a socket too early.
void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// kNoSocket is -1, which converts to the all-ones value of INVALID_SOCKET, so a missing handle
// makes a Winsock call fail rather than reach some other socket.
SOCKET raw(SocketHandle s) { return static_cast<SOCKET>(s); }

SocketHandle handleOf(SOCKET s) {
  return s == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(s);
}

void setNonBlocking(SOCKET s) {
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
}

// port is written only for the two families handled here; otherwise the text is empty too.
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

// Not inherited by programs the agent starts (the browser).
SOCKET newSocket(int family) {
  startWinsock();
  return ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

SocketHandle listenLoopback(uint16_t& port) {
  SOCKET s = newSocket(AF_INET);
  if (s == INVALID_SOCKET) return kNoSocket;
  // sin_port stays 0, which has Windows choose a free port; getsockname fills it in for the
  // caller.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  port = ntohs(a.sin_port);
  return handleOf(s);
}

SocketHandle connectLoopback(int port, int timeoutSeconds) {
  SOCKET s = newSocket(AF_INET);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Covers both a socket that was never made and a refused connection, so only an existing socket
  // is closed.
  if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    return kNoSocket;
  }
  // Windows counts these time-outs in milliseconds.
  DWORD ms = static_cast<DWORD>(timeoutSeconds) * 1000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  return handleOf(s);
}

SocketHandle acceptSocket(SocketHandle listener) {
  // Closing the listener makes accept fail, and handleOf turns that into the kNoSocket that ends
  // an accept loop.
  return handleOf(::accept(raw(listener), nullptr, nullptr));
}

// Winsock takes the length as an int, so n must fit in one.
long receiveSome(SocketHandle s, char* buf, size_t n) {
  return ::recv(raw(s), buf, static_cast<int>(n), 0);
}

// Goes on after a partial send with the rest; false may come after some of the data has left.
bool sendAll(SocketHandle s, std::string_view data) {
  while (!data.empty()) {
    int n = ::send(raw(s), data.data(), static_cast<int>(data.size()), 0);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Closing a listener wakes the thread blocked in its accept.
void closeSocket(SocketHandle s) {
  ::shutdown(raw(s), SD_BOTH);
  ::closesocket(raw(s));
}

Result<int> listenNonBlocking(const std::string& host, int port, SocketHandle& out) {
  // getaddrinfo itself needs Winsock running, and it is called before newSocket would start it.
  startWinsock();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // Only a literal address passes, so no name lookup can hold up the caller.
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || res == nullptr) {
    return fail(errorf("listen on {}: not an address", host));
  }
  SOCKET s = newSocket(res->ai_family);
  // Windows lets a second program bind a port in use unless told not to.
  BOOL yes = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  bool ok = s != INVALID_SOCKET &&
            ::bind(s, res->ai_addr, static_cast<int>(res->ai_addrlen)) == 0 &&
            ::listen(s, SOMAXCONN) == 0;
  ::freeaddrinfo(res);
  if (!ok) {
    int e = ::WSAGetLastError();
    if (s != INVALID_SOCKET) ::closesocket(s);
    return fail(win32::error("listen", host + ":" + service, static_cast<unsigned long>(e)));
  }
  setNonBlocking(s);
  // When port is 0 this reads back the port Windows picked, and that is what the caller gets.
  int bound = 0;
  localAddress(handleOf(s), bound);
  out = handleOf(s);
  return bound;
}

SocketHandle acceptNonBlocking(SocketHandle listener, bool& outOfHandles) {
  SOCKET c = ::accept(raw(listener), nullptr, nullptr);
  // The last error is read only after a failed accept, because a successful call need not clear an
  // older one.
  outOfHandles = c == INVALID_SOCKET && ::WSAGetLastError() == WSAEMFILE;
  // Set explicitly, so the mode does not depend on what the new socket takes over from the
  // listener.
  if (c != INVALID_SOCKET) setNonBlocking(c);
  return handleOf(c);
}

long receiveNow(SocketHandle s, char* buf, size_t n) {
  int got = ::recv(raw(s), buf, static_cast<int>(n), 0);
  // The error is checked only when recv failed; 0 still means that the peer has finished sending.
  if (got < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) return kWouldBlock;
  return got;
}

// The count can be below n, and the caller must offer the remaining bytes again.
long sendNow(SocketHandle s, const char* data, size_t n) {
  int sent = ::send(raw(s), data, static_cast<int>(n), 0);
  if (sent < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) return kWouldBlock;
  return sent;
}

void shutdownSocket(SocketHandle s) { ::shutdown(raw(s), SD_BOTH); }

bool limitUnsentBytes(SocketHandle /*s*/, int /*bytes*/) { return false; }

// Returns an empty string and leaves port alone when the socket has no peer.
std::string peerAddress(SocketHandle s, int& port) {
  sockaddr_storage a{};
  int len = sizeof a;
  if (::getpeername(raw(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  return addressText(a, port);
}

std::string localAddress(SocketHandle s, int& port) {
  sockaddr_storage a{};
  int len = sizeof a;
  if (::getsockname(raw(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  return addressText(a, port);
}

bool isLoopbackAddress(std::string_view host, bool v6) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string h(host);
  if (v6) {
    in6_addr a{};
    return ::inet_pton(AF_INET6, h.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
  }
  in_addr a{};
  return ::inet_pton(AF_INET, h.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

bool pollSockets(std::span<PollEntry> entries, int timeoutMs) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(entries.size());
  for (const auto& e : entries)
    fds.push_back({raw(e.s), static_cast<SHORT>(e.read ? POLLRDNORM : POLLWRNORM), 0});
  int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  if (n < 0) return false;
  // Error and hang-up bits count as ready as well, so the caller's next call on the socket finds
  // out what happened.
  for (size_t i = 0; i < entries.size(); ++i) entries[i].ready = fds[i].revents != 0;
  return true;
}

// Windows has no eventfd and polls only sockets: a connected pair on
// loopback stands in.
Waker::Waker() {
  uint16_t port = 0;
  SocketHandle listener = listenLoopback(port);
  // Both handles then stay kNoSocket, which the destructor skips.
  if (listener == kNoSocket) return;
  SOCKET w = newSocket(AF_INET);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // The connection completes in the listener's backlog before accept is called, so one thread can
  // make both ends in turn.
  if (w != INVALID_SOCKET && ::connect(w, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    write_ = handleOf(w);
    read_ = acceptSocket(listener);
    if (read_ != kNoSocket) setNonBlocking(raw(read_));
    // Done only now because a non-blocking connect would return before it had finished.
    setNonBlocking(w);
  } else if (w != INVALID_SOCKET) {
    ::closesocket(w);
  }
  ::closesocket(raw(listener));
}

// Unlike an eventfd, the two ends are separate sockets and each needs closing.
Waker::~Waker() {
  if (read_ != kNoSocket) ::closesocket(raw(read_));
  if (write_ != kNoSocket) ::closesocket(raw(write_));
}

// The byte's value means nothing. If the buffer is full the send fails without blocking, but the
// unread bytes already keep read_ readable.
void Waker::wake() const {
  char one = 1;
  ::send(raw(write_), &one, 1, 0);
}

// Empties the socket so the next poll does not wake for old signals: 100 waiting bytes go as 64
// and then 36. The loop ends because a non-blocking recv fails once nothing is left.
void Waker::drain() const {
  char buf[64];
  while (::recv(raw(read_), buf, sizeof buf, 0) > 0) {
  }
}

}  // namespace tavrix::net
