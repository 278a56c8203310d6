// Receivables ingest endpoints and the run report.
#include "base/text.h"
#include "cloudapi/client.h"

namespace tavrix::cloudapi {

namespace {

constexpr size_t kMaxDetail = 4000;     // code points
constexpr size_t kMaxStepError = 2000;  // code points
constexpr size_t kMaxSteps = 20;

constexpr std::string_view kDecodeWhat = "decode receivables response";

// The first n code points of s (whole s when shorter). Bytes that are not
// UTF-8 count one each, as they are sent as U+FFFD.
std::string firstCodePoints(const std::string& s, size_t n) {
  // i is a byte offset that moves by whole code points, so the cut never splits a character. With
  // "aéb" and n = 2 it goes 0, 1, 3, and the first three bytes, "aé", are returned.
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; count++) i += decodeRune(s, i).second;
  return s.substr(0, i);
}

// Turns the JSON answer of postXML into a typed result. A request error passes through unchanged:
// postCompressed has already put the same prefix on its read and parse failures, and wrapping
// again would double it. Only a failure to decode the data gets the prefix here.
template <class T>
Result<T> decodeResult(const Result<json>& body) {
  if (!body) return fail(body.error());
  T out;
  if (auto st = decodeData(*body, out); !st) return fail(wrap(kDecodeWhat, st.error()));
  return out;
}

}  // namespace

Result<json> Client::postXML(const Context& ctx, std::string_view path,
                             const std::string& companyId, const std::string& asOfDate,
                             const std::string& collection, const std::string& runId,
                             Reader& source) {
  // companyId is sent even when empty; the other parameters are left out when empty, so the
  // service sees no blank values.
  std::multimap<std::string, std::string> q{{"companyId", companyId}};
  if (!asOfDate.empty()) q.emplace("asOfDate", asOfDate);
  if (!collection.empty()) q.emplace("collection", collection);
  if (!runId.empty()) q.emplace("runId", runId);
  // The path must come without a query of its own, since the question mark is added here.
  return postCompressed(ctx, std::string(path) + "?" + encodeQuery(q), "application/xml", source,
                        kDecodeWhat);
}

Result<LedgerImportResult> Client::UploadDebtorLedgers(const Context& ctx,
                                                       const std::string& companyId,
                                                       const std::string& asOfDate,
                                                       const std::string& collection,
                                                       const std::string& runId, Reader& source) {
  return decodeResult<LedgerImportResult>(postXML(ctx, "/api/dso/ingest/debtor-ledgers", companyId,
                                                  asOfDate, collection, runId, source));
}

Result<BillsImportResult> Client::UploadBillsOutstanding(const Context& ctx,
                                                         const std::string& companyId,
                                                         const std::string& asOfDate,
                                                         const std::string& runId, Reader& source) {
  // The empty argument is the collection, which postXML then leaves out of the query.
  return decodeResult<BillsImportResult>(
      postXML(ctx, "/api/dso/ingest/bills-outstanding", companyId, asOfDate, "", runId, source));
}

Result<ReconcileResult> Client::UploadDebtorGroups(const Context& ctx, const std::string& companyId,
                                                   const std::string& asOfDate,
                                                   const std::string& runId, Reader& source) {
  return decodeResult<ReconcileResult>(
      postXML(ctx, "/api/dso/ingest/debtor-groups", companyId, asOfDate, "", runId, source));
}

// Trims a copy of the report to the limits above, so the caller's report keeps its full text, then
// posts it as JSON and returns only success or an error.
Status Client::ReportReceivablesRun(const Context& ctx, const ReceivablesRunReport& report) {
  ReceivablesRunReport r = report;
  r.Detail = firstCodePoints(r.Detail, kMaxDetail);
  // With 25 steps the first 5 are erased and the last 20 stay in order. The check is needed
  // because with fewer than 20 steps the end of the erased range would lie before the start of the
  // vector.
  if (r.Steps.size() > kMaxSteps) {
    // The most recent steps tell what went wrong.
    r.Steps.erase(r.Steps.begin(), r.Steps.end() - kMaxSteps);
  }
  // Runs after the erase, so no work is spent on steps that are dropped.
  for (ReceivablesRunStep& s : r.Steps) s.Error = firstCodePoints(s.Error, kMaxStepError);

  std::string body;
  // Building and encoding the JSON can throw, while callers expect failures as a returned Status,
  // so the exception is converted here.
  try {
    body = marshalJSON(json(r));
  } catch (const std::exception& e) {
    return fail(wrap("encode run report", Error::make(e.what())));
  }
  auto req = newRawRequest(ctx, "POST", "/api/dso/ingest/run-report", "application/json",
                           std::make_unique<StringReader>(body));
  if (!req) return fail(req.error());
  // The length is in bytes, not the code points used by the limits: "é" counts as two here. The
  // body is already complete in memory, so its length is known before sending, unlike that of the
  // compressed uploads.
  req->req.bodyLength = static_cast<int64_t>(body.size());

  // A client of its own gives the report its own time limit. It is declared before the response
  // and so outlives it.
  net::Client http(serviceTransport(), kReportTimeout);
  auto resp = sendRaw(http, std::move(*req));
  if (!resp) return fail(resp.error());
  // Any 2xx counts as delivered, and the body of such an answer is closed unread.
  if (resp->status < 200 || resp->status > 299) return fail(decodeAPIError(*resp));
  (void)resp->body->close();
  return {};
}

}  // namespace tavrix::cloudapi
