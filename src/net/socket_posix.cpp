#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "net/socket.h"

namespace tavrix::net {

SocketHandle listenLoopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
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

SocketHandle acceptSocket(SocketHandle listener) {
  int c = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return c < 0 ? kNoSocket : c;
}

long receiveSome(SocketHandle s, char* buf, size_t n) {
  return ::recv(static_cast<int>(s), buf, n, 0);
}

bool sendAll(SocketHandle s, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(static_cast<int>(s), data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void closeSocket(SocketHandle s) {
  // shutdown wakes a thread blocked in accept on this socket; close alone
  // does not on Linux.
  ::shutdown(static_cast<int>(s), SHUT_RDWR);
  ::close(static_cast<int>(s));
}

}  // namespace tavrix::net
