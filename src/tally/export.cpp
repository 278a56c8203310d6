/*
 * Posts an export envelope to Tally and returns the answer as a stream, once its first bytes show
 * no refusal. runExport starts the deadline, sends, checks the status, wraps the body in an
 * ExportBody and peeks at its head. A failed send goes through transportError, which for a
 * time-out also probes Tally to tell a dead server from a slow export.
 */
#include <fmt/format.h>

#include "applog/log.h"
#include "base/text.h"
#include "tally/client.h"
#include "tally/export_body.h"
#include "tally/parse.h"

namespace tavrix::tally {

const Error ErrExportTimedOut = Error::sentinel("tally export timed out");
const Error ErrSweepUnsupported =
    Error::sentinel("this Tally build doesn't support the alterId sweep");

namespace {

// Must fit in ExportBody's 65536-byte buffer. A refusal that starts beyond these bytes reaches the
// caller as ordinary data.
constexpr size_t kHeadSize = 16384;
constexpr size_t kLineErrorFallback = 200;

}  // namespace

// Returns the trimmed text of the first LINEERROR, or an empty string for none. In "<LINEERROR> X
// </LINEERROR>" start is 11 and close is 14, so 3 bytes are taken and trimmed to "X".
std::string sniffLineError(std::string_view head) {
  std::string text = normalizeEncoding(head);
  // ASCII lower-casing keeps every byte where it was.
  std::string lower = toLowerASCII(text);
  constexpr std::string_view kOpen = "<lineerror>";
  constexpr std::string_view kClose = "</lineerror>";
  size_t open = lower.find(kOpen);
  if (open == std::string::npos) return {};
  size_t start = open + kOpen.size();
  size_t close = lower.find(kClose, start);
  std::string_view rest = std::string_view(text).substr(start);
  std::string_view found = close == std::string::npos ? rest.substr(0, kLineErrorFallback)
                                                      : rest.substr(0, close - start);
  return std::string(trimSpace(found));
}

std::string Client::livenessVerdict(const Context& ctx) const {
  if (ctx.done()) return "cancelled before Tally could be checked";
  if (!liveness(ctx))
    return "Tally is not answering at all \u2014 it may still be busy with a large export, or a "
           "dialog is open";
  return "Tally is responding, so this export alone is slow";
}

Error Client::transportError(const Context& ctx, const Error& err, Duration elapsed) const {
  // This is the caller's context, not the export's. Its own cancellation or deadline is returned
  // unchanged, while an expired export deadline falls through to the time-out text.
  if (auto cancelled = ctx.err()) return *cancelled;
  std::string detail = transportDetail(err);
  if (isTimeout(err)) {
    std::string after = formatDuration(roundDuration(elapsed, 100ms));
    return Error::withCause(fmt::format("{} (after {}; {})", detail, after, livenessVerdict(ctx)),
                            ErrExportTimedOut);
  }
  return Error::make(std::move(detail));
}

Result<std::unique_ptr<ReadCloser>> Client::runExport(const Context& ctx,
                                                      const net::TransportOptions& transport,
                                                      std::string envelope, bool sweep) const {
  // The deadline outlives this call and also bounds reading the body. Early exits call cancel
  // themselves; later the ExportBody does it on closing.
  auto [exportCtx, cancel] = withTimeout(ctx, exportTimeout_);
  auto req = net::Request::make("POST", baseURL_ + "/");
  if (!req) {
    cancel();
    return fail(req.error());
  }
  req->setHeader("Content-Type", "text/xml;charset=utf-8");
  req->body = std::move(envelope);

  Clock::time_point start = Clock::now();
  // No overall limit: only the export deadline and the transport bound it.
  net::Client client(transport);
  auto resp = client.send(exportCtx, std::move(*req));
  if (!resp) {
    cancel();
    return fail(transportError(ctx, resp.error(), Clock::now() - start));
  }
  applog::logf("tally: export answered in {}",
               formatDuration(roundDuration(Clock::now() - start, 10ms)));

  if (resp->status != 200) {
    (void)resp->body->close();
    cancel();
    return fail(errorf("Tally answered HTTP {} to the export request", resp->status));
  }

  auto body = std::make_unique<ExportBody>(std::move(resp->body), cancel);
  std::string_view head = body->peek(kHeadSize);
  // Tested before the unknown-request text, so a line error wins when both are present.
  if (std::string lineError = sniffLineError(head); !lineError.empty()) {
    (void)body->close();
    if (sweep) return fail(ErrSweepUnsupported);
    return fail(errorf("Tally rejected the export: {}", lineError));
  }
  if (toLowerASCII(normalizeEncoding(head)).find("unknown request") != std::string::npos) {
    (void)body->close();
    if (sweep) return fail(ErrSweepUnsupported);
    return fail(
        Error::make("Tally didn't understand the export request \u2014 check the Tally version"));
  }
  return std::unique_ptr<ReadCloser>(std::move(body));
}

}  // namespace tavrix::tally
