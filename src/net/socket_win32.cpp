#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "net/socket.h"

namespace tavrix::net {

namespace {

void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET raw(SocketHandle s) { return static_cast<SOCKET>(s); }

}  // namespace

SocketHandle listenLoopback(uint16_t& port) {
  startWinsock();
  SOCKET s =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kNoSocket;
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
  return static_cast<SocketHandle>(s);
}

SocketHandle acceptSocket(SocketHandle listener) {
  SOCKET c = ::accept(raw(listener), nullptr, nullptr);
  return c == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(c);
}

long receiveSome(SocketHandle s, char* buf, size_t n) {
  return ::recv(raw(s), buf, static_cast<int>(n), 0);
}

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

}  // namespace tavrix::net
