// The one HTTP client of the program, a thin owner of libcurl.
//
// A Client carries transport settings (time-outs, connection reuse, proxy,
// keep-alive) and may be shared by threads: nothing in it changes after
// construction. send() blocks until the response headers are in, then hands
// the body over as a ReadCloser that pulls from the socket as it is read, so
// no body is ever held whole. Request bodies are streamed from a Reader.
//
// Every wait watches the request's Context: a cancelled or expired context
// ends the transfer with an error that is(Cancelled) or is(DeadlineExceeded).
// Time-outs of the transport (connect, overall, response headers, idle) give
// errors that is(ErrTimeout).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/io.h"

namespace tavrix::net {

using namespace std::chrono_literals;

// Any time-out of the transport or of the client's overall limit.
extern const Error ErrTimeout;  // "timeout"

struct TransportOptions {
  Duration connectTimeout = 30s;
  Duration responseHeaderTimeout{0};  // 0: no limit
  Duration expectContinueTimeout = 1s;
  // No byte of the request taken or of the response received for this long
  // ends the transfer, however long it has run (0: no limit).
  Duration idleTimeout{0};
  Duration tcpKeepAlive{0};      // probe interval; 0: no keep-alive probes
  bool reuseConnections = true;  // false: one TCP connection per request
  bool useProxy = false;         // true: honour the proxy environment variables
  bool followRedirects = false;
  std::string userAgent;  // empty: libcurl sends none
  // Bytes a new connection may hold unsent before sends wait (0: no limit).
  // An upload's progress counts what was handed to the socket; without a
  // limit a slow line leaves megabytes of it waiting there.
  int unsentLimit = 0;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  // Checks the URL the way it will be sent; fails with
  // `parse "URL": reason` when it cannot carry the request.
  static Result<Request> make(std::string method, std::string url);

  std::string method;
  std::string url;
  Headers headers;
  // A body is either a small string or a stream; a stream with an unknown
  // length (-1) is sent with chunked transfer encoding.
  std::string body;
  std::unique_ptr<Reader> bodyStream;
  int64_t bodyLength = -1;

  void setHeader(std::string name, std::string value);
};

struct Response {
  int status = 0;
  Headers headers;
  // Reads the body as it arrives; errors met while reading (dropped
  // connection, time-out, cancellation) surface from read().
  std::unique_ptr<ReadCloser> body;

  // First value of a header, case-insensitively; empty when absent.
  std::string header(std::string_view name) const;
};

class Client {
 public:
  // timeout bounds the whole exchange, body included (0: no limit).
  explicit Client(TransportOptions opts = {}, Duration timeout = Duration{0});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends req and waits for the response headers. Whatever the status, the
  // caller owns the body and must close it (closing early aborts the
  // transfer); the body may outlive this Client.
  Result<Response> send(const Context& ctx, Request req) const;

  const TransportOptions& options() const { return opts_; }
  Duration timeout() const { return timeout_; }

 private:
  struct Shared;
  TransportOptions opts_;
  Duration timeout_;
  std::shared_ptr<Shared> shared_;  // connection cache when reuse is on
};

}  // namespace tavrix::net
