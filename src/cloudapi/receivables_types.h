// Records of the receivables ingest endpoints and the run report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace tavrix::cloudapi {

struct LedgerImportResult {
  int64_t Total = 0;
  int64_t Matched = 0;
  int64_t Unmapped = 0;
  std::optional<std::vector<std::string>> UnmappedNames;
  std::string ARTotal;
  int64_t SkippedNonDebtor = 0;
  int64_t Deactivated = 0;
  int64_t EmptyBalance = 0;
  std::optional<std::vector<std::string>> EmptyBalanceNames;
};

struct BillsImportResult {
  int64_t Total = 0;
  int64_t Inserted = 0;
  int64_t Removed = 0;
  std::optional<std::vector<std::string>> UnmatchedLedgers;
  std::string OutstandingTotal;
  int64_t AdvanceCount = 0;
  int64_t WithoutDueDate = 0;
};

struct ReconcileResult {
  std::string NetAR;
  std::optional<std::string> TallyGroupTotal;  // absent when the server sent null
  std::optional<std::string> Variance;         // absent when not computed
  std::string OutstandingTotal;
  std::string UnallocatedCredit;
  bool OK = false;
  bool Unverified = false;
};

// One attempt of a receivables step; every key but "step" is left out
// when empty.
struct ReceivablesRunStep {
  std::string Step;
  int64_t ExportMs = 0;
  int64_t ExportBytes = 0;
  int64_t UploadMs = 0;
  int HTTPStatus = 0;
  bool TimedOut = false;
  bool Retried = false;
  std::string Error;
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
  std::string Detail;
  std::vector<ReceivablesRunStep> Steps;
};

Status fromJSON(const json& j, LedgerImportResult& out);
Status fromJSON(const json& j, BillsImportResult& out);
Status fromJSON(const json& j, ReconcileResult& out);

void to_json(json& j, const LedgerImportResult& v);
void to_json(json& j, const BillsImportResult& v);
void to_json(json& j, const ReconcileResult& v);
void to_json(json& j, const ReceivablesRunStep& v);
void to_json(json& j, const ReceivablesRunReport& v);

}  // namespace tavrix::cloudapi
