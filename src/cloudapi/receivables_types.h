// Records of the receivables ingest endpoints and the run report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"

namespace tavrix::cloudapi {

// Counts missing from the reply stay 0, so a 0 here can mean either none or not reported.
struct LedgerImportResult {
  int64_t Total = 0;
  int64_t Matched = 0;
  int64_t Unmapped = 0;
  // Optional so that a list the server left out differs from an empty one; test for a value before
  // dereferencing.
  std::optional<std::vector<std::string>> UnmappedNames;
  // Amounts stay text exactly as received, such as "-100.00", so no floating-point rounding can
  // creep in.
  std::string ARTotal;
  int64_t SkippedNonDebtor = 0;
  int64_t Deactivated = 0;
  int64_t EmptyBalance = 0;
  std::optional<std::vector<std::string>> EmptyBalanceNames;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    // Self is deduced as const when encoding and non-const when decoding, so this one list serves
    // both directions. Renaming a key changes what is read as well as what is written.
    v("total", r.Total);
    v("matched", r.Matched);
    v("unmapped", r.Unmapped);
    v("unmappedNames", r.UnmappedNames);
    v("arTotal", r.ARTotal);
    v("skippedNonDebtor", r.SkippedNonDebtor);
    v("deactivated", r.Deactivated);
    v("emptyBalance", r.EmptyBalance);
    v("emptyBalanceNames", r.EmptyBalanceNames);
  }
};

// A reply with total 5 and inserted 4 but no removed key decodes to Removed 0, with
// UnmatchedLedgers absent.
struct BillsImportResult {
  int64_t Total = 0;
  int64_t Inserted = 0;
  int64_t Removed = 0;
  std::optional<std::vector<std::string>> UnmatchedLedgers;
  std::string OutstandingTotal;
  int64_t AdvanceCount = 0;
  int64_t WithoutDueDate = 0;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("total", r.Total);
    v("inserted", r.Inserted);
    v("removed", r.Removed);
    v("unmatchedLedgers", r.UnmatchedLedgers);
    v("outstandingTotal", r.OutstandingTotal);
    v("advanceCount", r.AdvanceCount);
    v("withoutDueDate", r.WithoutDueDate);
  }
};

// The two optional amounts keep "no figure" apart from a real "0.00". In the plain strings a null
// and a missing key both read as empty.
struct ReconcileResult {
  std::string NetAR;
  std::optional<std::string> TallyGroupTotal;  // absent when the server sent null
  std::optional<std::string> Variance;         // absent when not computed
  std::string OutstandingTotal;
  std::string UnallocatedCredit;
  // Starts false, so a reply without the key does not count as reconciled.
  bool OK = false;
  bool Unverified = false;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("netAr", r.NetAR);
    v("tallyGroupTotal", r.TallyGroupTotal);
    v("variance", r.Variance);
    v("outstandingTotal", r.OutstandingTotal);
    v("unallocatedCredit", r.UnallocatedCredit);
    v("ok", r.OK);
    v("unverified", r.Unverified);
  }
};

// One attempt of a receivables step; every key but "step" is left out
// when empty.
struct ReceivablesRunStep {
  std::string Step;
  // A measured 0 and no measurement look the same once sent, since zero is left out.
  int64_t ExportMs = 0;
  int64_t ExportBytes = 0;
  int64_t UploadMs = 0;
  int HTTPStatus = 0;
  bool TimedOut = false;
  bool Retried = false;
  std::string Error;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    // Written without kOmitEmpty, so a step with nothing else set still encodes as its name, for
    // example {"step":"s7"}.
    v("step", r.Step);
    v("exportMs", r.ExportMs, kOmitEmpty);
    v("exportBytes", r.ExportBytes, kOmitEmpty);
    v("uploadMs", r.UploadMs, kOmitEmpty);
    v("httpStatus", r.HTTPStatus, kOmitEmpty);
    v("timedOut", r.TimedOut, kOmitEmpty);
    v("retried", r.Retried, kOmitEmpty);
    v("error", r.Error, kOmitEmpty);
  }
};

// The body of a run report; CompanyID, RunID and Phase are always written,
// the other keys only when not empty.
struct ReceivablesRunReport {
  std::string CompanyID;
  std::string RunID;
  std::string Phase;
  std::string AgentVersion;
  std::string TallyCompany;
  std::string WindowFrom;
  std::string WindowTo;
  std::string Outcome;
  std::string FailedStep;
  // The type sets no limit on length; ReportReceivablesRun cuts the text to 4000 characters when
  // sending and leaves the caller's record unchanged.
  std::string Detail;
  // Append in run order: the sender keeps the last 20 entries, so the earliest ones are lost when
  // there are more.
  std::vector<ReceivablesRunStep> Steps;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("companyId", r.CompanyID);
    // Kept even when empty, so a start report without a run carries "runId":"".
    v("runId", r.RunID);
    v("phase", r.Phase);
    v("agentVersion", r.AgentVersion, kOmitEmpty);
    v("tallyCompany", r.TallyCompany, kOmitEmpty);
    v("windowFrom", r.WindowFrom, kOmitEmpty);
    v("windowTo", r.WindowTo, kOmitEmpty);
    v("outcome", r.Outcome, kOmitEmpty);
    v("failedStep", r.FailedStep, kOmitEmpty);
    v("detail", r.Detail, kOmitEmpty);
    v("steps", r.Steps, kOmitEmpty);
  }
};

Status fromJSON(const json& j, LedgerImportResult& out);
Status fromJSON(const json& j, BillsImportResult& out);
Status fromJSON(const json& j, ReconcileResult& out);

void to_json(json& j, const LedgerImportResult& v);
void to_json(json& j, const BillsImportResult& v);
void to_json(json& j, const ReconcileResult& v);
// Encoding a report's Steps needs this overload for the elements.
void to_json(json& j, const ReceivablesRunStep& v);
void to_json(json& j, const ReceivablesRunReport& v);

}  // namespace tavrix::cloudapi
