/*
 * Decides whether text names a loopback host with a port, for both the listening option and the
 * Host header. Text is cut into host and port, the port is checked as a number, and the host must
 * be localhost or a loopback literal. Both entry points share these steps and hold no state, so a
 * change to the splitting rules affects what may be bound and which requests are answered.
 */
#include "shell/web/loopback.h"

#include <charconv>

#include "base/text.h"
#include "net/socket.h"

namespace tavrix::webshell {

namespace {

bool isLoopbackV4(std::string_view host) { return net::isLoopbackAddress(host, false); }

bool isLoopbackV6(std::string_view host) { return net::isLoopbackAddress(host, true); }

// Splits "host:port" or "[v6]:port"; the host keeps no brackets.
bool splitHostPort(std::string_view text, std::string_view& host, std::string_view& port) {
  // For "[::1]:9000" the "]:" is found at index 4, giving host "::1" and port "9000".
  if (text.starts_with('[')) {
    auto close = text.find("]:");
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    return true;
  }
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  host = text.substr(0, colon);
  if (host.find(':') != std::string_view::npos) return false;  // a bare IPv6 address
  port = text.substr(colon + 1);
  return true;
}

// The length cap admits 65535; 65536 also parses and falls to the range check. from_chars accepts
// a minus sign, hence the lower bound, and text left over, as in "80x", is refused. On failure out
// may already have been overwritten.
bool parsePort(std::string_view text, int& out) {
  if (text.empty() || text.size() > 5) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && out >= 0 && out <= 65535;
}

}  // namespace

std::string ListenAddress::urlHost() const {
  return bindHost.find(':') != std::string::npos ? "[" + bindHost + "]" : bindHost;
}

Result<ListenAddress> parseListen(std::string_view text) {
  std::string_view host;
  std::string_view port;
  ListenAddress out;
  if (!splitHostPort(text, host, port) || !parsePort(port, out.port)) {
    return fail(errorf("--listen: {} is not HOST:PORT", quote(text)));
  }
  // A fixed address replaces the name, so binding does not depend on how the machine resolves
  // localhost.
  if (equalFold(host, "localhost")) {
    out.bindHost = "127.0.0.1";
  } else if (isLoopbackV4(host) || isLoopbackV6(host)) {
    out.bindHost = std::string(host);
  } else {
    return fail(
        errorf("--listen: {} is not a loopback address; the web shell listens on "
               "127.0.0.0/8, ::1 or localhost only",
               quote(host)));
  }
  return out;
}

bool isLoopbackHostHeader(std::string_view host, int port) {
  std::string_view h;
  std::string_view p;
  // A header without a port, such as "localhost", fails at the split.
  int got = -1;
  if (!splitHostPort(host, h, p) || !parsePort(p, got) || got != port) return false;
  return equalFold(h, "localhost") || isLoopbackV4(h) || isLoopbackV6(h);
}

}  // namespace tavrix::webshell
