/*
 * Carries requests to the service and turns its answers into results or errors. The JSON path does
 * the whole round trip in doJSON; the raw path splits it into building, sending and error
 * decoding, so that the caller can stream the body. Both set the same headers and capture a new
 * token before the status is looked at. The token is shared between threads and is reached only
 * under mu_.
 */
#include "cloudapi/client.h"

#include <algorithm>

#include "base/text.h"
#include "buildinfo/buildinfo.h"
#include "net/status.h"

namespace tavrix::cloudapi {

const Error ErrServerUnreachable = Error::sentinel("server unreachable");
const Error ErrUnauthorized = Error::sentinel("unauthorized");

namespace {

constexpr size_t kMaxErrorBody = size_t{64} * 1024;
// The largest JSON record list the service sends is a few hundred kB; an
// answer past this is broken or hostile and is not read on.
constexpr size_t kMaxJSONBody = 4 << 20;

// Request paths are appended as they are and start with "/", so a slash kept here would be
// doubled.
std::string trimTrailingSlashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

struct ErrorBody {
  std::string message, code, error;
};

// Reads the optional "message", "code" and "error" keys; anything that is
// not such an object leaves them empty.
ErrorBody parseErrorBody(std::string_view body) {
  ErrorBody b;
  auto j = parseJSON(body);
  if (!j || !j->is_object()) return b;
  for (auto [key, out] :
       {std::pair{"message", &b.message}, {"code", &b.code}, {"error", &b.error}}) {
    // A key of the wrong type is skipped on its own: {"message":5,"code":"X"} still yields the
    // code.
    const json* v = findKey(*j, key);
    if (v != nullptr && v->is_string()) *out = v->get<std::string>();
  }
  return b;
}

}  // namespace

// Keep-alive probes every 30 s, as the platform's default HTTP client does.
net::TransportOptions serviceTransport() {
  net::TransportOptions o;
  o.useProxy = true;
  o.tcpKeepAlive = 30s;
  return o;
}

// Returning normally with over set means data was cut to exactly cap bytes. Without partialOK a
// read error discards what had already arrived.
Result<std::string> readCapped(Reader& r, size_t cap, bool& over, bool partialOK) {
  std::string data;
  char buf[16 * 1024];
  over = false;
  for (;;) {
    // Asks for at most one byte beyond cap, which tells a body of exactly cap bytes from a longer
    // one. With cap 65536, four full reads of 16384 fill it and the fifth asks for 1 byte. data
    // never exceeds cap here, so the size asked for is at least 1 and a result of 0 means the end.
    auto n = r.read(std::span<char>(buf, std::min(sizeof buf, cap + 1 - data.size())));
    if (!n) {
      if (partialOK) return data;
      return fail(n.error());
    }
    if (*n == 0) return data;
    data.append(buf, *n);
    if (data.size() > cap) {
      data.resize(cap);
      over = true;
      return data;
    }
  }
}

Error makeAPIError(int status, std::string code, std::string message) {
  // Copied first, because message itself is moved into the payload below.
  std::string text = message;
  return Error::withPayload(std::move(text), APIError{status, std::move(code), std::move(message)},
                            status == 401 ? &ErrUnauthorized : nullptr);
}

Client::Client(std::string_view serverURL, TokenCallback onToken, Duration timeout)
    : baseURL_(trimTrailingSlashes(serverURL)),
      http_(serviceTransport(), timeout),
      onToken_(std::move(onToken)) {}

std::string Client::Token() const {
  ReaderLock lock(mu_);
  return token_;
}

void Client::SetToken(std::string token) {
  WriterLock lock(mu_);
  token_ = std::move(token);
}

// Stores a token received from the service and reports it, unlike SetToken. A token equal to the
// held one is reported again.
void Client::setToken(const std::string& token) {
  TokenCallback cb;
  {
    WriterLock lock(mu_);
    token_ = token;
    cb = onToken_;
  }
  // Outside the lock: the callback writes to the credential store.
  if (cb) cb(token);
}

void Client::setCommonHeaders(net::Request& req, std::string_view contentType) const {
  req.setHeader("X-Client-Type", "desktop");
  req.setHeader("X-Agent-Version", buildinfo::Version);
  if (!contentType.empty()) req.setHeader("Content-Type", std::string(contentType));
  // One copy serves both the test and the header, so a concurrent change cannot come between them.
  // Token() takes mu_, so the caller must not hold it.
  std::string token = Token();
  if (!token.empty()) req.setHeader("Authorization", "Bearer " + token);
}

// ErrServerUnreachable is attached as the cause, so callers can recognise the failure without
// reading the text.
Error Client::unreachable(const Error& /*cause*/) const {
  // The transport's own wording is not shown: the user needs the address.
  return Error::withCause(
      fmt::format("{}: Can't reach the server at {}", ErrServerUnreachable.text(), baseURL_),
      ErrServerUnreachable);
}

// An answer without the header leaves the held token alone; it never clears it.
void Client::captureToken(const net::Response& resp) {
  std::string token = resp.header("set-auth-token");
  while (!token.empty() && token.back() == '\r') token.pop_back();
  if (!token.empty()) setToken(token);
}

Error Client::wrapTransport(const Error& err) const {
  // net reports a cancelled context as the cause of the transfer error; a
  // deadline is a failure to reach the server like any time-out.
  if (err.cause() != nullptr && err.cause()->sameIdentity(Cancelled)) return Cancelled;
  return unreachable(err);
}

// Failures come back as errors prefixed with the stage that failed, except for an unreachable
// server and a non-2xx status, which have their own forms. The background context is never
// cancelled, so transport errors need no wrapTransport here.
Result<std::string> Client::doJSON(std::string_view method, std::string_view path, const json* in,
                                   const Decoder& out) {
  std::string body;
  if (in != nullptr) {
    try {
      body = marshalJSON(*in);
    } catch (const std::exception& e) {
      return fail(wrap("encode request", Error::make(e.what())));
    }
  }
  auto req = net::Request::make(std::string(method), baseURL_ + std::string(path));
  if (!req) return fail(wrap("build request", req.error()));
  setCommonHeaders(*req, in != nullptr ? "application/json" : "");
  req->body = std::move(body);

  auto resp = http_.send(Context::background(), std::move(*req));
  if (!resp) return fail(unreachable(resp.error()));
  // Done before the body is read, so the new token is kept even if reading or decoding then fails.
  captureToken(*resp);

  bool ok = resp->status >= 200 && resp->status <= 299;
  bool over = false;
  // An error body may break off or be cut at its cap, since the status alone still makes a usable
  // error. A success body must arrive whole.
  auto data = readCapped(*resp->body, ok ? kMaxJSONBody : kMaxErrorBody, over, !ok);
  (void)resp->body->close();
  if (!data) return fail(wrap("read response", data.error()));
  if (ok && over) {
    return fail(wrap("read response", errorf("answer larger than {} bytes", kMaxJSONBody)));
  }

  if (ok) {
    // Without a decoder the body is not parsed, so an empty 2xx answer counts as success and
    // GetSession can examine the raw text itself.
    if (out) {
      auto j = parseJSON(*data);
      if (!j) return fail(wrap("decode response", j.error()));
      if (auto st = out(*j); !st) return fail(wrap("decode response", st.error()));
    }
    return std::move(*data);
  }
  // The "error" key is not consulted on this path.
  ErrorBody eb = parseErrorBody(*data);
  // An empty 500 answer gives "server returned 500 Internal Server Error".
  std::string message = eb.message.empty() ? "server returned " + net::statusLine(resp->status)
                                           : std::move(eb.message);
  return fail(makeAPIError(resp->status, std::move(eb.code), std::move(message)));
}

Result<RawRequest> Client::newRawRequest(const Context& ctx, std::string_view method,
                                         std::string_view path, std::string_view contentType,
                                         std::unique_ptr<Reader> body) {
  auto req = net::Request::make(std::string(method), baseURL_ + std::string(path));
  if (!req) return fail(wrap("build request", req.error()));
  setCommonHeaders(*req, contentType);
  req->bodyStream = std::move(body);
  // The reader does not tell its length in advance, so the body is sent as it is produced.
  req->bodyLength = -1;
  return RawRequest{ctx, std::move(*req)};
}

// Any status counts as success here; the caller tests it and may pass the answer to
// decodeAPIError.
Result<net::Response> Client::sendRaw(const net::Client& http, RawRequest r) {
  auto resp = http.send(r.ctx, std::move(r.req));
  if (!resp) return fail(wrapTransport(resp.error()));
  captureToken(*resp);
  return std::move(*resp);
}

// Gives an APIError whatever the body holds: one that is missing, unreadable or not JSON falls
// back to the status line. The body is used up and closed, so the caller cannot read it
// afterwards.
Error Client::decodeAPIError(net::Response& resp) {
  std::string data;
  if (resp.body) {
    bool over = false;
    data = readCapped(*resp.body, kMaxErrorBody, over, true).value_or(std::string());
    (void)resp.body->close();
  }
  ErrorBody eb = parseErrorBody(data);
  std::string message = std::move(eb.message);
  // Unlike doJSON, this path accepts the "error" key: {"error":"busy"} gives "busy" here and the
  // status line there.
  if (message.empty()) message = std::move(eb.error);
  if (message.empty()) message = "server returned " + net::statusLine(resp.status);
  return makeAPIError(resp.status, std::move(eb.code), std::move(message));
}

}  // namespace tavrix::cloudapi
