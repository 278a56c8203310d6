/*
 * Asks a Tally server over HTTP whether it is there, which company is open and how far its voucher
 * alteration counter has come. Handshake runs liveness and then currentCompany; each returns
 * either a string or a finished HandshakeResult, so the first failure goes to the caller
 * unchanged. VoucherAlterCounter sends through the same http_ but reports failures as errors. The
 * answers are read through readAtMost, which bounds the memory a reply can take, and the body is
 * closed before the text is judged.
 */
#include "tally/client.h"

#include <charconv>

#include <fmt/format.h>

#include "base/text.h"
#include "tally/parse.h"

namespace tavrix::tally {

namespace {

constexpr std::string_view kCurrentCompanyEnvelope =
    "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Function</TYPE>"
    "<ID>$$CurrentCompany</ID></HEADER><BODY><DESC><FUNCPARAMLIST/></DESC></BODY></ENVELOPE>";

// Reads at most limit bytes; the rest of the body is left unread.
constexpr size_t kMaxCompanyAnswer = size_t{64} * 1024;
constexpr size_t kMaxCompanyName = 1024;

// A single read may give less than was asked for, so it repeats until the limit or a read of 0
// bytes. A failed read drops what had arrived. A result of exactly limit bytes does not tell
// whether more followed.
Result<std::string> readAtMost(Reader& r, size_t limit) {
  std::string out(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    auto n = r.read(std::span<char>(out.data() + got, limit - got));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    got += *n;
  }
  out.resize(got);
  return out;
}

// Ends a derived context on every path out of a scope.
struct CancelOnExit {
  Context::CancelFn fn;
  ~CancelOnExit() { fn(); }
};

// The product stays empty until a greeting has been recognised; later failures pass it on.
HandshakeResult unreachable(std::string product, std::string detail) {
  return {.status = StatusUnreachable, .product = std::move(product), .detail = std::move(detail)};
}

}  // namespace

void to_json(json& j, const HandshakeResult& r) { j = writeRecord(r); }

net::TransportOptions newTransport(Duration responseHeaderTimeout) {
  return net::TransportOptions{
      .connectTimeout = 10s,
      .responseHeaderTimeout = responseHeaderTimeout,
      .expectContinueTimeout = 1s,
      .tcpKeepAlive = 30s,
      .reuseConnections = false,
      .useProxy = false,
  };
}

Option WithExportTimeout(Duration d) {
  return [d](Client& c) { c.exportTimeout_ = d; };
}

Client New(std::string_view host, int port, std::initializer_list<Option> options) {
  Client c;
  c.baseURL_ = fmt::format("http://{}:{}", host, port);
  c.transport_ = newTransport(60s);
  c.collectionTransport_ = newTransport(600s);
  // The overall limit of 10 s is shorter than the 60 s header wait in transport_, so it is the one
  // that ends a slow request here.
  c.http_ = std::make_shared<const net::Client>(c.transport_, 10s);
  for (const Option& opt : options) opt(c);
  return c;
}

// "TallyPrime Edit Log Server is Running" gives "TallyPrime", and "Server is Running" alone gives
// "Tally".
std::optional<std::string> greetingProduct(std::string_view head) {
  std::string text(trimSpace(stripTags(head)));
  // Lowering ASCII letters keeps the length, so an offset found in the lowered copy also fits
  // text.
  size_t at = toLowerASCII(text).find("server is running");
  if (at == std::string::npos) return std::nullopt;
  std::string product(trimSpace(std::string_view(text).substr(0, at)));
  constexpr std::string_view kEditLog = " Edit Log";
  if (product.ends_with(kEditLog)) product.resize(product.size() - kEditLog.size());
  if (product.empty()) product = "Tally";
  return product;
}

// Returns -1 both for a refusal and for a missing or malformed counter; only lineError tells the
// two apart.
int64_t alterCounterOf(std::string_view answer, std::string& lineError) {
  std::string text = stripControlChars(normalizeEncoding(answer));
  lineError = sniffLineError(text);
  if (!lineError.empty()) return -1;

  // <ALTVCHID TYPE="Number">  1234</ALTVCHID>
  constexpr std::string_view kOpen = "<ALTVCHID";
  constexpr std::string_view kClose = "</ALTVCHID>";
  size_t at = text.find(kOpen);
  // A part that is not found carries npos through the remaining searches, so a single test of end
  // covers all three. Searching for the bracket separately lets the tag have attributes.
  size_t gt = at == std::string::npos ? at : text.find('>', at);
  size_t end = gt == std::string::npos ? gt : text.find(kClose, gt);
  int64_t counter = -1;
  if (end != std::string::npos) {
    // from_chars does not skip leading spaces, hence the trim: "  1234" gives 1234. "12a" stops
    // before the end, and empty or overflowing digits set ec, so these give -1.
    std::string_view digits = trimSpace(std::string_view(text).substr(gt + 1, end - gt - 1));
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), counter);
    // A counter only grows from zero; a negative one is no answer.
    if (ec != std::errc() || p != digits.data() + digits.size() || counter < 0) counter = -1;
  }
  return counter;
}

bool isTimeout(const Error& err) { return is(err, DeadlineExceeded) || is(err, net::ErrTimeout); }

std::string Client::transportDetail(const Error& err) const {
  if (isTimeout(err)) {
    return fmt::format("Timed out waiting for {} \u2014 is Tally running and not showing a dialog?",
                       baseURL_);
  }
  // Errors other than time-outs share this sentence; VoucherAlterCounter keeps the original error
  // as the cause.
  return fmt::format("Nothing is listening at {}", baseURL_);
}

std::expected<std::string, HandshakeResult> Client::liveness(const Context& ctx) const {
  // The derived context must outlive the reading of the body, so the guard cancels it only on
  // return.
  auto [probeCtx, cancel] = withTimeout(ctx, livenessTimeout_);
  CancelOnExit guard{cancel};
  auto req = net::Request::make("GET", baseURL_ + "/");
  if (!req) return std::unexpected(unreachable("", req.error().text()));
  auto resp = http_->send(probeCtx, std::move(*req));
  if (!resp) return std::unexpected(unreachable("", transportDetail(resp.error())));
  auto head = readAtMost(*resp->body, 4096);
  (void)resp->body->close();
  if (!head) return std::unexpected(unreachable("", transportDetail(head.error())));

  auto product = greetingProduct(*head);
  if (!product) {
    return std::unexpected(unreachable(
        "", fmt::format("{} responded, but it doesn't look like a Tally server", baseURL_)));
  }
  return std::move(*product);
}

std::expected<std::string, HandshakeResult> Client::currentCompany(
    const Context& ctx, const std::string& product) const {
  auto req = net::Request::make("POST", baseURL_ + "/");
  if (!req) return std::unexpected(unreachable(product, req.error().text()));
  req->setHeader("Content-Type", "text/xml;charset=utf-8");
  req->body = std::string(kCurrentCompanyEnvelope);
  auto resp = http_->send(ctx, std::move(*req));
  if (!resp) return std::unexpected(unreachable(product, transportDetail(resp.error())));
  // One more byte than the cap tells a cut answer from one that fits.
  auto answer = readAtMost(*resp->body, kMaxCompanyAnswer + 1);
  (void)resp->body->close();
  if (!answer) return std::unexpected(unreachable(product, transportDetail(answer.error())));
  if (answer->size() > kMaxCompanyAnswer) {
    return std::unexpected(
        unreachable(product, fmt::format("{} answered the company request with more than {} bytes",
                                         baseURL_, kMaxCompanyAnswer)));
  }

  auto [result, lineError] = parseResult(*answer);
  // The name is shown and sent to the service when the company is linked.
  if (result.size() > kMaxCompanyName) {
    return std::unexpected(unreachable(
        product,
        fmt::format("{} answered with a company name of {} bytes", baseURL_, result.size())));
  }
  // A refusal by Tally and an empty name both end as no_company; the server did answer, so neither
  // counts as unreachable.
  if (lineError.empty() && !result.empty()) return result;
  return std::unexpected(HandshakeResult{.status = StatusNoCompany,
                                         .product = product,
                                         .detail = "Open a company in Tally to start syncing"});
}

HandshakeResult Client::Handshake(const Context& ctx) const {
  auto product = liveness(ctx);
  if (!product) return product.error();
  auto company = currentCompany(ctx, *product);
  if (!company) return company.error();
  return {.status = StatusConnected, .product = *product, .company = *company};
}

Result<int64_t> Client::VoucherAlterCounter(const Context& ctx, std::string_view company) const {
  auto req = net::Request::make("POST", baseURL_ + "/");
  if (!req) return fail(req.error());
  req->setHeader("Content-Type", "text/xml;charset=utf-8");
  req->body = alterCounterRequest(company);
  auto resp = http_->send(ctx, std::move(*req));
  if (!resp) return fail(Error::withCause(transportDetail(resp.error()), resp.error()));
  // There is no extra byte here: an answer cut before the closing tag yields no counter and is
  // reported as missing it.
  auto answer = readAtMost(*resp->body, kMaxCompanyAnswer);
  (void)resp->body->close();
  if (!answer) return fail(Error::withCause(transportDetail(answer.error()), answer.error()));
  std::string le;
  int64_t counter = alterCounterOf(*answer, le);
  // The refusal is tested first because it also comes with -1, and its text tells the user more.
  if (!le.empty()) return fail(errorf("Tally refused the request: {}", le));
  if (counter < 0)
    return fail(errorf("{} didn't report the company's alteration counter", baseURL_));
  return counter;
}

}  // namespace tavrix::tally
