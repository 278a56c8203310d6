// Client: the agent's only way to the Tavrix service.
//
// Two request paths serve every endpoint operation:
//  - doJSON, the short JSON round trip: not cancellable, the client's own
//    HTTP client with its 30-second overall time-out, the whole answer in
//    memory;
//  - the raw path for uploads, event streams and downloads: newRawRequest
//    builds a request bound to the caller's context, the operation sends it
//    with an HTTP client of its choosing through sendRaw (transport failures
//    classified by wrapTransport, the token captured), then tests the status
//    and decodes the answer itself or with decodeAPIError.
//
// Every answer, error answers included, may hand out a new token in the
// "set-auth-token" header; it replaces the held token and is passed to the
// onToken callback, which runs outside the token lock on the receiving
// thread.
//
// Thread safety: all methods may be called concurrently. The token is the
// only mutable state, behind its own reader/writer lock; each request reads
// it once, when its headers are set.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/file.h"
#include "base/io.h"
#include "base/json.h"
#include "base/mutex.h"
#include "cloudapi/import_types.h"
#include "cloudapi/receivables_types.h"
#include "cloudapi/types.h"
#include "net/http.h"

namespace tavrix::cloudapi {

using namespace std::chrono_literals;

// Wrapped into every transport failure: the service is offline for us.
extern const Error ErrServerUnreachable;  // "server unreachable"
// Matched by an APIError with status 401.
extern const Error ErrUnauthorized;  // "unauthorized"

// The overall time-out of the JSON path.
inline constexpr Duration kJSONTimeout = 30s;

// Every upload (Day Book and receivables) ends when no byte has been taken
// or answered for this long; a slow line that keeps moving is never cut off.
inline constexpr Duration kUploadTimeout = 600s;
// The overall time-out of a run report.
inline constexpr Duration kReportTimeout = 30s;

// Fills a record from a decoded JSON answer; fails on a type mismatch.
using Decoder = std::function<Status(const json&)>;

// A request built for the raw path, bound to the caller's context.
struct RawRequest {
  Context ctx;
  net::Request req;
};

class Client {
 public:
  using TokenCallback = std::function<void(const std::string& token)>;

  // serverURL as configured; every trailing "/" is dropped from the base URL.
  explicit Client(std::string_view serverURL, TokenCallback onToken = nullptr,
                  Duration timeout = kJSONTimeout);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& baseURL() const { return baseURL_; }

  // The bearer token; empty when there is no session.
  std::string Token() const;
  // Replaces the token without calling onToken (a restored or cleared token).
  void SetToken(std::string token);

  // --- sign-in and session ---

  // Signs in; the token comes from the "set-auth-token" header, else from
  // the body when none is held.
  Result<User> SignIn(const std::string& email, const std::string& password);
  // nullopt when the service answers null: the token is dead.
  Result<std::optional<SessionInfo>> GetSession();
  // Clears the held token whatever the outcome, and returns the call's error.
  Status SignOut();

  // --- companies and coverage ---

  Result<std::vector<TallyCompany>> ListCompanies();
  Result<TallyCompany> CreateCompany(const std::string& name);
  Result<DayBookCoverage> GetDayBookCoverage(const std::string& companyId);

  // --- Day Book imports (import_upload.cpp, import_events.cpp, imports.cpp) ---

  // Streams source gzip-compressed to the service, which answers at once
  // with the job that imports it. The caller still owns source and closes
  // it after the call; the compression thread has ended by then.
  Result<ImportStart> UploadDayBookImport(const Context& ctx, const std::string& companyId,
                                          const std::string& fileName, Reader& source, bool force,
                                          const std::string& runId);
  Result<ImportJob> GetImportJob(const std::string& jobId);

  using JobCallback = std::function<void(const ImportJob&)>;
  // Follows a job until it ends: up to three event-stream connections with
  // waits of 1 s and 2 s between them, then polling every 2 s without
  // limit. onJob sees every snapshot in order on the calling thread and is
  // never called after the return. A cancellation during a stream returns
  // no error (the caller checks its context); one during a wait returns it.
  Status StreamImportEvents(const Context& ctx, const std::string& jobId, const JobCallback& onJob);

  // Import history of a company (all companies when empty), or only the
  // jobs still running when ongoing is set.
  Result<std::optional<std::vector<ImportJob>>> ListImports(const std::string& companyId,
                                                            bool ongoing);
  Status DismissImportFlag(const std::string& jobId);
  Status MarkRefetchDone(const std::string& refetchId);
  // Streams a job's "missing-parties" or "report" CSV file into out, up to
  // 16 MiB; returns the bytes written.
  Result<int64_t> DownloadImportCSV(const std::string& jobId, const std::string& kind,
                                    FileWriter& out);

  // --- receivables (receivables.cpp) ---

  Result<LedgerImportResult> UploadDebtorLedgers(const Context& ctx, const std::string& companyId,
                                                 const std::string& asOfDate,
                                                 const std::string& collection,
                                                 const std::string& runId, Reader& source);
  Result<BillsImportResult> UploadBillsOutstanding(const Context& ctx, const std::string& companyId,
                                                   const std::string& asOfDate,
                                                   const std::string& runId, Reader& source);
  Result<ReconcileResult> UploadDebtorGroups(const Context& ctx, const std::string& companyId,
                                             const std::string& asOfDate, const std::string& runId,
                                             Reader& source);
  // Sends the report once, with the detail, the steps and each step's error
  // cut to what the service keeps.
  Status ReportReceivablesRun(const Context& ctx, const ReceivablesRunReport& report);

  // The waits between event-stream attempts and polls go through this;
  // tests replace it to observe the schedule. Set before any call.
  using SleepFn = std::function<Status(const Context& ctx, Duration d)>;
  void setSleepForTesting(SleepFn fn) { sleep_ = std::move(fn); }
  // Replaces kUploadTimeout. Set before any call.
  void setUploadTimeoutForTesting(Duration d) { uploadTimeout_ = d; }

 private:
  friend class ClientTestPeer;  // client_test_peer.h: tests reach the two paths directly

  // --- the JSON path ---

  // Sends `in` (when given) as JSON to baseURL + path, and on a 2xx status
  // decodes the answer with `out` (when given). Returns the body bytes.
  // Non-2xx statuses give an APIError from the "message" and "code" keys.
  Result<std::string> doJSON(std::string_view method, std::string_view path,
                             const json* in = nullptr, const Decoder& out = nullptr);

  // --- the raw path ---

  // A request for baseURL + path carrying the common headers; the content
  // type is set only when not empty. A body without a known length is sent
  // as it is produced.
  Result<RawRequest> newRawRequest(const Context& ctx, std::string_view method,
                                   std::string_view path, std::string_view contentType,
                                   std::unique_ptr<Reader> body);
  // Sends r with http; a transport failure goes through wrapTransport, and
  // the token is captured from the answer before anyone looks at its status.
  // The caller owns the response body and closes it.
  Result<net::Response> sendRaw(const net::Client& http, RawRequest r);
  // Takes a new token from the "set-auth-token" header, if any.
  void captureToken(const net::Response& resp);
  // A cancellation of the caller's context stays a plain cancellation; any
  // other transport failure becomes the unreachable error.
  Error wrapTransport(const Error& err) const;
  // Reads at most 64 KiB of an error answer (and closes it) into an APIError;
  // "message", else "error", else "server returned <status line>".
  static Error decodeAPIError(net::Response& resp);

  struct StreamAttempt {
    bool terminal = false;
    std::optional<Error> err;
  };
  StreamAttempt consumeSSE(const Context& ctx, const std::string& path, const JobCallback& onJob);
  Status pollImportJob(const Context& ctx, const std::string& jobId, const JobCallback& onJob);
  // POSTs source gzip-compressed with the idle limit; returns the
  // answer's "data" value, or an error worded with decodeWhat.
  Result<json> postCompressed(const Context& ctx, const std::string& path,
                              std::string_view contentType, Reader& source,
                              std::string_view decodeWhat);
  // The receivables uploads: source as XML, the "data" answer.
  Result<json> postXML(const Context& ctx, std::string_view path, const std::string& companyId,
                       const std::string& asOfDate, const std::string& collection,
                       const std::string& runId, Reader& source);

  void setToken(const std::string& token);
  void setCommonHeaders(net::Request& req, std::string_view contentType) const;
  Error unreachable(const Error& cause) const;

  std::string baseURL_;
  net::Client http_;
  TokenCallback onToken_;  // fixed after construction
  SleepFn sleep_ = sleepFor;
  Duration uploadTimeout_ = kUploadTimeout;

  mutable SharedMutex mu_;
  std::string token_ GUARDED_BY(mu_);
};

// The service's transport settings: the library's defaults, proxy variables
// honoured.
net::TransportOptions serviceTransport();

// The gzip-compressed form of source, produced by one thread into a bounded
// pipe as the returned stream is read. A failure to read source surfaces
// from read(). Closing (or destroying) the stream stops the thread and waits
// for it, so source is no longer touched afterwards.
std::unique_ptr<ReadCloser> gzipStream(Reader& source);

// Reads an import job's event stream, passing each "progress" or "done"
// snapshot that decodes to onJob; true once a snapshot is terminal, false
// when the stream ends first.
Result<bool> readJobEvents(Reader& body, const Client::JobCallback& onJob);

// An APIError as an Error value: its text is the message; status 401 also
// counts as ErrUnauthorized.
Error makeAPIError(int status, std::string code, std::string message);

// Reads at most `cap` bytes of an answer; `over` tells whether more
// followed. With partialOK a body that breaks off yields what came so far.
Result<std::string> readCapped(Reader& r, size_t cap, bool& over, bool partialOK);

// Decodes the "data" envelope of an answer into out.
template <class T>
Status decodeData(const json& body, T& out) {
  JsonFields f(body, "envelope");
  if (const json* data = f.raw("data")) return fromJSON(*data, out);
  return f.status();
}

// The rule that links the company open in Tally to a server company: names
// trimmed and compared with Unicode simple case folding, the first match in
// the server's order decides, and a "historical" match is refused with the
// closed-book sentence. nullopt when nothing matches.
Result<std::optional<TallyCompany>> matchServerCompany(const std::vector<TallyCompany>& companies,
                                                       std::string_view tallyName);

// The refusal for a company that is a closed prior-year book.
Error closedBookError(const std::string& serverName);

}  // namespace tavrix::cloudapi
