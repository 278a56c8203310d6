// Loopback-only addressing for the web shell: which --listen addresses it
// accepts and which Host headers it answers.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrix::webshell {

struct ListenAddress {
  std::string bindHost;  // what the socket binds: "127.0.0.1", "127.0.0.2", "::1"
  int port = 0;          // 0: any free port
  // The URL host part for this address: "127.0.0.1" or "[::1]".
  std::string urlHost() const;
};

// Parses HOST:PORT ("127.0.0.1:0", "localhost:8080", "[::1]:9000").
// Anything that is not a loopback address is refused.
Result<ListenAddress> parseListen(std::string_view text);

// True when a Host header names a loopback host ("localhost", 127.0.0.0/8
// or [::1]) with exactly the given port.
bool isLoopbackHostHeader(std::string_view host, int port);

}  // namespace tavrix::webshell
