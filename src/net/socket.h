// Plain TCP on loopback, for the rare peer that must write raw bytes a
// well-behaved server library refuses to send (test peers). Handles are the
// platform's own, carried as integers; kNoSocket marks a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrix::net {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// Listens on 127.0.0.1 at a free port, which it stores in port.
SocketHandle listenLoopback(uint16_t& port);
// Blocks for the next connection; kNoSocket once the listener is closed.
SocketHandle acceptSocket(SocketHandle listener);
// Bytes read, 0 at the end, below 0 on an error.
long receiveSome(SocketHandle s, char* buf, size_t n);
bool sendAll(SocketHandle s, std::string_view data);
// Ends a listener (waking its accept) or a connection.
void closeSocket(SocketHandle s);

}  // namespace tavrix::net
