// Plain TCP sockets, one interface over BSD sockets and Winsock: for the web
// shell's gate, which reads each request's head itself, and for test peers
// that must write raw bytes a well-behaved server library refuses to send.
// Handles are the platform's own, carried as integers; kNoSocket marks none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrix::net {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// Listens on 127.0.0.1 at a free port, which it stores in port (blocking).
SocketHandle listenLoopback(uint16_t& port);
// A blocking connection to 127.0.0.1:port whose sends and receives give up
// after timeoutSeconds; kNoSocket when refused.
SocketHandle connectLoopback(int port, int timeoutSeconds);
// Blocks for the next connection; kNoSocket once the listener is closed.
SocketHandle acceptSocket(SocketHandle listener);
// Bytes read, 0 at the end, below 0 on an error.
long receiveSome(SocketHandle s, char* buf, size_t n);
bool sendAll(SocketHandle s, std::string_view data);
// Ends a listener (waking its accept) or a connection.
void closeSocket(SocketHandle s);

// Non-blocking use. A numeric host only; returns the bound port.
Result<int> listenNonBlocking(const std::string& host, int port, SocketHandle& out);
// The next waiting connection, non-blocking; kNoSocket when none waits.
// outOfHandles says the process ran out of descriptors.
SocketHandle acceptNonBlocking(SocketHandle listener, bool& outOfHandles);
// Like receiveSome and a single send, with kWouldBlock when nothing can move
// yet; a peer that has gone never raises a signal.
inline constexpr long kWouldBlock = -2;
long receiveNow(SocketHandle s, char* buf, size_t n);
long sendNow(SocketHandle s, const char* data, size_t n);
// Wakes every wait on the socket; the handle stays open.
void shutdownSocket(SocketHandle s);
std::string peerAddress(SocketHandle s, int& port);
std::string localAddress(SocketHandle s, int& port);
// Holds back a connection's sends while bytes already wait unsent in it, so
// a sender on a slow line sees how far the line has come; false where the
// platform has no such limit (Windows sizes the send buffer to the line).
bool limitUnsentBytes(SocketHandle s, int bytes);
// True for a numeric loopback host: 127.0.0.0/8, or ::1 when v6.
bool isLoopbackAddress(std::string_view host, bool v6);

struct PollEntry {
  SocketHandle s = kNoSocket;
  bool read = false;  // else write
  bool ready = false;
};
// Waits up to timeoutMs (-1: no limit) until an entry is ready; false on an
// error other than an interruption.
bool pollSockets(std::span<PollEntry> entries, int timeoutMs);

// A socket another thread can make readable, to wake a poll.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  SocketHandle handle() const { return read_; }
  void wake() const;
  void drain() const;

 private:
  SocketHandle read_ = kNoSocket;
  SocketHandle write_ = kNoSocket;
};

}  // namespace tavrix::net
