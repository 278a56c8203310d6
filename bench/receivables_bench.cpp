// receivables-bench envelope PORT
//   prints the debtor-ledger export request for the company open in tally-sim.
// receivables-bench pass PORT SERVER TOKEN COMPANY
//   runs one receivables pass from tally-sim to SERVER (each collection
//   streamed from the gateway into its ingest upload) and prints the ledger
//   step as "bytes seconds", from its step record, or the pass's failure.
#include <cstdlib>
#include <string>

#include <fmt/core.h>

#include "app/sync/receivables.h"
#include "applog/log.h"
#include "cloudapi/client.h"
#include "tally/client.h"
#include "tally/requests.h"

namespace {

using namespace tavrix;

// Asks the gateway which company is open, since the request must name it, then prints the request
// built for that name without sending it. A failed handshake prints its detail and gives status 1.
int envelope(int port) {
  auto hs = tally::New("127.0.0.1", port).Handshake(Context::background());
  if (hs.status != tally::StatusConnected)
    return std::fprintf(stderr, "tally: %s\n", hs.detail.c_str()), 1;
  // The span runs from the earliest date up to today.
  std::string e =
      tally::collectionRequest("TxDebtors", hs.company, "Ledger", tally::kLedgerFetch,
                               tally::kDebtorFilter, tally::EarliestDate, Date::today());
  // Written by length with nothing appended, so stdout holds exactly the bytes of the request.
  std::fwrite(e.data(), 1, e.size(), stdout);
  return 0;
}

// Wires the Tally client and the cloud client into the callbacks that syncReceivables drives, then
// reads the ledger figures from the run report caught on the way.
int pass(int port, const std::string& server, const std::string& token,
         const std::string& company) {
  // Shared because each export callback below keeps its own reference to the client.
  auto t = std::make_shared<const tally::Client>(tally::New("127.0.0.1", port));
  auto hs = t->Handshake(Context::background());
  if (hs.status != tally::StatusConnected)
    return std::fprintf(stderr, "tally: %s\n", hs.detail.c_str()), 1;
  auto cloud = std::make_shared<cloudapi::Client>(server);
  cloud->SetToken(token);
  // Two identifiers are in play: exports use this name from the handshake, while uploads use the
  // COMPANY argument.
  std::string name = hs.company;
  // Turns a Client member function into an export callback. It captures by value, so the callback
  // does not depend on this function's locals.
  auto exportOf = [t, name](auto method) -> sync::CollectionExport {
    return [t, name, method](const Context& c, Date from, Date to) {
      return ((*t).*method)(c, name, from, to);
    };
  };
  std::string runId = "run-bench";
  std::optional<cloudapi::ReceivablesRunReport> finish;
  // The upload and report callbacks capture locals by reference, so io must not be used after this
  // function returns.
  sync::ReceivablesIO io{
      .debtorLedgers = exportOf(&tally::Client::ExportDebtorLedgers),
      .allLedgers = exportOf(&tally::Client::ExportAllLedgers),
      .bills = exportOf(&tally::Client::ExportBillsOutstanding),
      .groups = exportOf(&tally::Client::ExportDebtorGroups),
      .uploadLedgers =
          [&](const Context& c, const std::string& asOf, const std::string& collection, Reader& r) {
            return cloud->UploadDebtorLedgers(c, company, asOf, collection, runId, r);
          },
      .uploadBills =
          [&](const Context& c, const std::string& asOf, Reader& r) {
            return cloud->UploadBillsOutstanding(c, company, asOf, runId, r);
          },
      .uploadGroups =
          [&](const Context& c, const std::string& asOf, Reader& r) {
            return cloud->UploadDebtorGroups(c, company, asOf, runId, r);
          },
      .report =
          [&](const Context&, const cloudapi::ReceivablesRunReport& r) {
            // Reports of other phases are ignored. The report is copied because the reference
            // belongs to the caller.
            if (r.Phase == "finish") finish = r;
          },
  };
  sync::ReceivablesResult res =
      sync::syncReceivables(Context::background(), {company, runId, name, {}}, io);
  if (!res.FailedStep.empty()) {
    fmt::print(stderr, "{}\n", res.Detail);
    return 1;
  }
  const cloudapi::ReceivablesRunStep& ledgers = finish->Steps.front();
  // Export and upload times are added and turned from milliseconds into seconds: 1200 and 300
  // print as 1.500.
  fmt::print("{} {:.3f}\n", ledgers.ExportBytes,
             static_cast<double>(ledgers.ExportMs + ledgers.UploadMs) / 1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Logs go to stderr so that stdout carries only the result.
  applog::setOutput(applog::stderrSink());
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "envelope" && argc == 3) return envelope(std::atoi(argv[2]));
  // argc counts the program name and the command too, so four operands make 6.
  if (cmd == "pass" && argc == 6) return pass(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
  fmt::print(stderr, "usage: receivables-bench envelope PORT | pass PORT SERVER TOKEN COMPANY\n");
  return 2;
}
