#include "cloudapi/receivables_types.h"

namespace tavrix::cloudapi {

namespace {

// A list of texts; null leaves out unset.
void strings(JsonFields& f, std::string_view key, std::optional<std::vector<std::string>>& out) {
  const json* v = f.raw(key);
  if (v == nullptr) return;
  if (!v->is_array()) return f.fail(key, "[]string", *v);
  std::vector<std::string> list;
  for (const json& item : *v) {
    if (!item.is_string()) return f.fail(key, "string", item);
    list.push_back(item.get<std::string>());
  }
  out = std::move(list);
}

// A text that may be null: null stays absent rather than becoming "".
void optionalString(JsonFields& f, std::string_view key, std::optional<std::string>& out) {
  std::string s;
  if (f.raw(key) == nullptr) return;
  f.str(key, s);
  if (f.status()) out = std::move(s);
}

json stringsJSON(const std::optional<std::vector<std::string>>& list) {
  return list ? json(*list) : json(nullptr);
}

}  // namespace

Status fromJSON(const json& j, LedgerImportResult& out) {
  JsonFields f(j, "LedgerImportResult");
  f.integer("total", out.Total);
  f.integer("matched", out.Matched);
  f.integer("unmapped", out.Unmapped);
  strings(f, "unmappedNames", out.UnmappedNames);
  f.str("arTotal", out.ARTotal);
  f.integer("skippedNonDebtor", out.SkippedNonDebtor);
  f.integer("deactivated", out.Deactivated);
  f.integer("emptyBalance", out.EmptyBalance);
  strings(f, "emptyBalanceNames", out.EmptyBalanceNames);
  return f.status();
}

Status fromJSON(const json& j, BillsImportResult& out) {
  JsonFields f(j, "BillsImportResult");
  f.integer("total", out.Total);
  f.integer("inserted", out.Inserted);
  f.integer("removed", out.Removed);
  strings(f, "unmatchedLedgers", out.UnmatchedLedgers);
  f.str("outstandingTotal", out.OutstandingTotal);
  f.integer("advanceCount", out.AdvanceCount);
  f.integer("withoutDueDate", out.WithoutDueDate);
  return f.status();
}

Status fromJSON(const json& j, ReconcileResult& out) {
  JsonFields f(j, "ReconcileResult");
  f.str("netAr", out.NetAR);
  optionalString(f, "tallyGroupTotal", out.TallyGroupTotal);
  optionalString(f, "variance", out.Variance);
  f.str("outstandingTotal", out.OutstandingTotal);
  f.str("unallocatedCredit", out.UnallocatedCredit);
  f.boolean("ok", out.OK);
  f.boolean("unverified", out.Unverified);
  return f.status();
}

void to_json(json& j, const LedgerImportResult& v) {
  j = json::object();
  j["total"] = v.Total;
  j["matched"] = v.Matched;
  j["unmapped"] = v.Unmapped;
  j["unmappedNames"] = stringsJSON(v.UnmappedNames);
  j["arTotal"] = v.ARTotal;
  j["skippedNonDebtor"] = v.SkippedNonDebtor;
  j["deactivated"] = v.Deactivated;
  j["emptyBalance"] = v.EmptyBalance;
  j["emptyBalanceNames"] = stringsJSON(v.EmptyBalanceNames);
}

void to_json(json& j, const BillsImportResult& v) {
  j = json::object();
  j["total"] = v.Total;
  j["inserted"] = v.Inserted;
  j["removed"] = v.Removed;
  j["unmatchedLedgers"] = stringsJSON(v.UnmatchedLedgers);
  j["outstandingTotal"] = v.OutstandingTotal;
  j["advanceCount"] = v.AdvanceCount;
  j["withoutDueDate"] = v.WithoutDueDate;
}

void to_json(json& j, const ReconcileResult& v) {
  j = json::object();
  j["netAr"] = v.NetAR;
  j["tallyGroupTotal"] = v.TallyGroupTotal ? json(*v.TallyGroupTotal) : json(nullptr);
  j["variance"] = v.Variance ? json(*v.Variance) : json(nullptr);
  j["outstandingTotal"] = v.OutstandingTotal;
  j["unallocatedCredit"] = v.UnallocatedCredit;
  j["ok"] = v.OK;
  j["unverified"] = v.Unverified;
}

void to_json(json& j, const ReceivablesRunStep& v) {
  j = json::object();
  j["step"] = v.Step;
  if (v.ExportMs != 0) j["exportMs"] = v.ExportMs;
  if (v.ExportBytes != 0) j["exportBytes"] = v.ExportBytes;
  if (v.UploadMs != 0) j["uploadMs"] = v.UploadMs;
  if (v.HTTPStatus != 0) j["httpStatus"] = v.HTTPStatus;
  if (v.TimedOut) j["timedOut"] = true;
  if (v.Retried) j["retried"] = true;
  if (!v.Error.empty()) j["error"] = v.Error;
}

void to_json(json& j, const ReceivablesRunReport& v) {
  j = json::object();
  j["companyId"] = v.CompanyID;
  j["runId"] = v.RunID;
  j["phase"] = v.Phase;
  for (auto [key, value] : {std::pair{"agentVersion", &v.AgentVersion},
                            {"tallyCompany", &v.TallyCompany},
                            {"windowFrom", &v.WindowFrom},
                            {"windowTo", &v.WindowTo},
                            {"outcome", &v.Outcome},
                            {"failedStep", &v.FailedStep},
                            {"detail", &v.Detail}}) {
    if (!value->empty()) j[key] = *value;
  }
  if (!v.Steps.empty()) {
    json steps = json::array();
    for (const auto& s : v.Steps) steps.push_back(s);
    j["steps"] = steps;
  }
}

}  // namespace tavrix::cloudapi
