// The receivables pass: debtor ledgers, outstanding bills and the debtor
// groups, each exported from Tally and streamed straight into its ingest
// upload, with a run report filed when the pass starts and when it ends.
//
// The pass runs on its run's thread alone. It never fails: every failure
// ends the pass at that step and shows as the result's failed step and
// detail. Only the byte counter of a step record is touched by another
// thread (the upload's compression thread), so it is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/date.h"
#include "base/error.h"
#include "base/fields.h"
#include "base/io.h"
#include "base/json.h"
#include "cloudapi/receivables_types.h"

namespace tavrix::sync {

// The outcome of a pass as the page reads it inside "sync:state".
struct ReceivablesResult {
  bool Skipped = false;  // the organisation does not use receivables
  int64_t Ledgers = 0;
  int64_t Unmapped = 0;
  int64_t Bills = 0;
  int64_t BillsStored = 0;
  int64_t BillsSettled = 0;
  std::string OutstandingTotal;
  bool Reconciled = false;
  bool Unverified = false;
  std::string Variance;
  std::optional<std::vector<std::string>> UnmappedNames;     // null until filled
  std::optional<std::vector<std::string>> UnmatchedLedgers;  // null until filled
  int64_t SkippedNonDebtor = 0;
  int64_t EmptyBalance = 0;
  int64_t LedgersDeactivated = 0;
  int64_t WithoutDueDate = 0;
  int64_t AdvanceCount = 0;
  std::string FailedStep;  // "ledgers", "bills", "reconciliation" or "agent"
  std::string Detail;
  // Keys in output order; none is left out when empty.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("skipped", r.Skipped);
    v("ledgers", r.Ledgers);
    v("unmapped", r.Unmapped);
    v("bills", r.Bills);
    v("billsStored", r.BillsStored);
    v("billsSettled", r.BillsSettled);
    v("outstandingTotal", r.OutstandingTotal);
    v("reconciled", r.Reconciled);
    v("unverified", r.Unverified);
    v("variance", r.Variance);
    v("unmappedNames", r.UnmappedNames);
    v("unmatchedLedgers", r.UnmatchedLedgers);
    v("skippedNonDebtor", r.SkippedNonDebtor);
    v("emptyBalance", r.EmptyBalance);
    v("ledgersDeactivated", r.LedgersDeactivated);
    v("withoutDueDate", r.WithoutDueDate);
    v("advanceCount", r.AdvanceCount);
    v("failedStep", r.FailedStep);
    v("detail", r.Detail);
  }
};
void to_json(json& j, const ReceivablesResult& r);

using ExportStream = Result<std::unique_ptr<ReadCloser>>;
// One collection export over the pass's window.
using CollectionExport = std::function<ExportStream(const Context&, Date from, Date to)>;

// What a pass reads from and sends to: Tally's four collections and the
// three ingest uploads (the company, run and Tally company already bound),
// and how a report is filed. Built from the real clients by the engine.
struct ReceivablesIO {
  CollectionExport debtorLedgers;
  CollectionExport allLedgers;
  CollectionExport bills;
  CollectionExport groups;
  std::function<Result<cloudapi::LedgerImportResult>(const Context&, const std::string& asOf,
                                                     const std::string& collection, Reader&)>
      uploadLedgers;
  std::function<Result<cloudapi::BillsImportResult>(const Context&, const std::string& asOf,
                                                    Reader&)>
      uploadBills;
  std::function<Result<cloudapi::ReconcileResult>(const Context&, const std::string& asOf, Reader&)>
      uploadGroups;
  // Files one report; never fails the pass.
  std::function<void(const Context&, const cloudapi::ReceivablesRunReport&)> report;
};

struct ReceivablesPass {
  std::string companyID;
  std::string runID;
  std::string tallyCompany;
  // Base delay before the one retry of a timed-out export; zero or less:
  // the default of 30 seconds.
  Duration retryDelay{0};
};

inline constexpr Duration kDefaultRetryDelay = std::chrono::seconds(30);

// Runs the three steps and files the start and finish reports.
ReceivablesResult syncReceivables(const Context& ctx, const ReceivablesPass& pass,
                                  const ReceivablesIO& io);

// d spread uniformly over [0.75 d, 1.25 d); a base of zero or less as is.
Duration jitter(Duration d);

// An export stream that adds every byte read to a shared counter.
class countingReadCloser : public ReadCloser {
 public:
  countingReadCloser(std::unique_ptr<ReadCloser> inner,
                     std::shared_ptr<std::atomic<int64_t>> counter)
      : inner_(std::move(inner)), counter_(std::move(counter)) {}
  Result<size_t> read(std::span<char> buf) override;
  Status close() override { return inner_->close(); }

 private:
  std::unique_ptr<ReadCloser> inner_;
  std::shared_ptr<std::atomic<int64_t>> counter_;
};

// The report filed in place of a pass when a Day Book run failed first.
cloudapi::ReceivablesRunReport abortedReport(const std::string& companyID, const std::string& runID,
                                             const std::string& dayBookFailure);

}  // namespace tavrix::sync
