// The Tally gateway: every read from Tally goes through a Client.
//
// A Client is made for one handshake or one sync run and holds no
// connection between requests: each request opens its own TCP connection.
// Nothing in it changes after New, so threads may share it. Failures of the
// handshake are statuses, never errors; exports hand back a stream of
// Tally's answer, which the caller must close, or an error whose text is a
// sentence for the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/fields.h"
#include "base/io.h"
#include "base/json.h"
#include "net/http.h"
#include "tally/requests.h"

namespace tavrix::tally {

using namespace std::chrono_literals;

// Handshake status: "connected", "unreachable" or "no_company".
using HandshakeStatus = std::string;
inline const HandshakeStatus StatusConnected = "connected";
inline const HandshakeStatus StatusUnreachable = "unreachable";
inline const HandshakeStatus StatusNoCompany = "no_company";

struct HandshakeResult {
  HandshakeStatus status;
  std::string product;  // from the greeting; "Tally" when it names none
  std::string version;  // never filled by this agent; the page shows it when set
  std::string company;  // set only when connected
  std::string detail;   // a sentence for the user; empty when connected
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("status", r.status);
    v("product", r.product);
    v("version", r.version);
    v("company", r.company);
    v("detail", r.detail);
  }
};
void to_json(json& j, const HandshakeResult& r);

// Every export time-out unwraps to this ("tally export timed out").
extern const Error ErrExportTimedOut;
// Any refusal of the edited-voucher export.
extern const Error ErrSweepUnsupported;

class Client;
using Option = std::function<void(Client&)>;

Option WithExportTimeout(Duration d);

class Client {
 public:
  const std::string& baseURL() const { return baseURL_; }

  // Greeting, then the company open in Tally. Never fails: every failure is
  // a status with a detail sentence.
  HandshakeResult Handshake(const Context& ctx) const;

  // Exports, each under the export deadline. On success the caller owns the
  // stream and must close it; the deadline runs until then.
  Result<std::unique_ptr<ReadCloser>> ExportDayBook(const Context& ctx, std::string_view company,
                                                    Date from, Date to) const;
  // Vouchers of the period whose alter id is above alterID. Any refusal by
  // Tally gives ErrSweepUnsupported.
  Result<std::unique_ptr<ReadCloser>> ExportEditedVouchers(const Context& ctx,
                                                           std::string_view company,
                                                           int64_t alterID, Date from,
                                                           Date to) const;
  Result<std::unique_ptr<ReadCloser>> ExportDebtorLedgers(const Context& ctx,
                                                          std::string_view company, Date from,
                                                          Date to) const;
  Result<std::unique_ptr<ReadCloser>> ExportAllLedgers(const Context& ctx, std::string_view company,
                                                       Date from, Date to) const;
  Result<std::unique_ptr<ReadCloser>> ExportBillsOutstanding(const Context& ctx,
                                                             std::string_view company, Date from,
                                                             Date to) const;
  Result<std::unique_ptr<ReadCloser>> ExportDebtorGroups(const Context& ctx,
                                                         std::string_view company, Date from,
                                                         Date to) const;

  // The company's voucher alteration counter. Tally raises it whenever a
  // voucher is created, altered or deleted, so an unchanged value means an
  // unchanged Day Book. One small request under the handshake's limits;
  // failures are sentences for the user.
  Result<int64_t> VoucherAlterCounter(const Context& ctx, std::string_view company) const;

  // Internal steps, public for tests.

  // The product name from the greeting (GET /, 3 s), or the failed result.
  std::expected<std::string, HandshakeResult> liveness(const Context& ctx) const;
  // The company open in Tally, or the failed result.
  std::expected<std::string, HandshakeResult> currentCompany(const Context& ctx,
                                                             const std::string& product) const;
  // The user's sentence for a failed request.
  std::string transportDetail(const Error& err) const;

  // Posts envelope and hands back the answer after checking its head for
  // Tally's refusals; sweep reports every refusal as ErrSweepUnsupported.
  Result<std::unique_ptr<ReadCloser>> runExport(const Context& ctx,
                                                const net::TransportOptions& transport,
                                                std::string envelope, bool sweep) const;
  // The error for a failed export send: the caller's own cancellation as
  // itself, a time-out with the liveness verdict, else "Nothing is listening".
  Error transportError(const Context& ctx, const Error& err, Duration elapsed) const;
  // One of three sentences on whether Tally still answers.
  std::string livenessVerdict(const Context& ctx) const;

  Duration exportTimeout() const { return exportTimeout_; }

 private:
  friend Client New(std::string_view host, int port, std::initializer_list<Option> options);
  friend Option WithExportTimeout(Duration d);
  Client() = default;

  std::string baseURL_;
  std::shared_ptr<const net::Client> http_;  // handshake and probe: 10 s overall
  net::TransportOptions transport_;
  net::TransportOptions collectionTransport_;  // every export
  Duration livenessTimeout_ = 3s;
  Duration exportTimeout_ = 30min;
};

// A client for http://host:port; options run in order after the defaults.
Client New(std::string_view host, int port, std::initializer_list<Option> options = {});

// Built with these settings and no proxy: one connection per request,
// 10 s connect limit, 30 s keep-alive probes, 1 s wait for 100-continue.
net::TransportOptions newTransport(Duration responseHeaderTimeout);

// A time-out of any kind: a request context's deadline, or the transport's
// connect, header or overall limit.
bool isTimeout(const Error& err);

// The text of a LINEERROR element in the head of an answer, or "".
std::string sniffLineError(std::string_view head);

// The product a greeting names ("Tally" when it names none), or nullopt
// when the text is not Tally's greeting.
std::optional<std::string> greetingProduct(std::string_view head);

// The AltVchId of a counter answer, or -1 when it has none; a refusal by
// Tally leaves its LINEERROR text in lineError.
int64_t alterCounterOf(std::string_view answer, std::string& lineError);

}  // namespace tavrix::tally
