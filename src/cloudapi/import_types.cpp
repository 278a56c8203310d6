#include "cloudapi/import_types.h"

#include "cloudapi/types.h"

namespace tavrix::cloudapi {

using decode::finish;
using decode::nested;

Status fromJSON(const json& j, ImportStart& out) {
  JsonFields f(j, "ImportStart");
  f.str("jobId", out.JobID);
  f.str("status", out.Status);
  f.boolean("reused", out.Reused);
  f.boolean("alreadyImported", out.AlreadyImported);
  f.boolean("workerOnline", out.WorkerOnline);
  return f.status();
}

Status fromJSON(const json& j, ImportDateRange& out) {
  JsonFields f(j, "ImportDateRange");
  f.str("from", out.From);
  f.str("to", out.To);
  return f.status();
}

Status fromJSON(const json& j, ImportJobMissingParty& out) {
  JsonFields f(j, "ImportJobMissingParty");
  f.str("name", out.Name);
  f.str("partyType", out.PartyType);
  f.str("state", out.State);
  f.str("gstin", out.Gstin);
  f.str("gstRegistrationType", out.GstRegistrationType);
  f.integer("count", out.Count);
  return f.status();
}

Status fromJSON(const json& j, ImportJobSummary& out) {
  JsonFields f(j, "ImportJobSummary");
  std::optional<Error> err;
  if (const json* byType = f.raw("byType")) {
    if (!byType->is_object()) {
      f.fail("byType", "map[string]int", *byType);
    } else {
      for (const auto& [name, count] : byType->items()) {
        if (!count.is_number_integer()) {
          f.fail("byType", "map[string]int", count);
          break;
        }
        out.ByType[name] = count.get<int64_t>();
      }
    }
  }
  nested(f, "dateRange", out.DateRange, err);
  nested(f, "noPartyDateRange", out.NoPartyDateRange, err);
  f.integer("cancelledSkipped", out.CancelledSkipped);
  nested(f, "missingParties", out.MissingParties, err);
  return finish(f, err);
}

Status fromJSON(const json& j, ImportJob& out) {
  JsonFields f(j, "ImportJob");
  std::optional<Error> err;
  f.str("id", out.ID);
  f.str("tallyCompanyId", out.TallyCompanyID);
  f.str("fileName", out.FileName);
  f.str("status", out.Status);
  f.integer("totalParsed", out.TotalParsed);
  f.integer("processed", out.Processed);
  f.integer("created", out.Created);
  f.integer("updated", out.Updated);
  f.integer("skippedNoParty", out.SkippedNoParty);
  f.integer("skippedUnchanged", out.SkippedUnchanged);
  f.integer("skippedOtherTypes", out.SkippedOtherTypes);
  f.str("error", out.Error);
  f.boolean("flagged", out.Flagged);
  f.str("source", out.Source);
  f.str("syncRunId", out.SyncRunID);
  if (const json* v = f.raw("summary"); v != nullptr && !err) {
    ImportJobSummary s;
    if (auto st = fromJSON(*v, s); !st)
      err = st.error();
    else
      out.Summary = std::move(s);
  }
  f.str("createdAt", out.CreatedAt);
  f.str("updatedAt", out.UpdatedAt);
  return finish(f, err);
}

void to_json(json& j, const ImportStart& v) {
  j = json::object();
  j["jobId"] = v.JobID;
  j["status"] = v.Status;
  j["reused"] = v.Reused;
  j["alreadyImported"] = v.AlreadyImported;
  j["workerOnline"] = v.WorkerOnline;
}

void to_json(json& j, const ImportDateRange& v) {
  j = json::object();
  j["from"] = v.From;
  j["to"] = v.To;
}

void to_json(json& j, const ImportJobMissingParty& v) {
  j = json::object();
  j["name"] = v.Name;
  j["partyType"] = v.PartyType;
  j["state"] = v.State;
  j["gstin"] = v.Gstin;
  j["gstRegistrationType"] = v.GstRegistrationType;
  j["count"] = v.Count;
}

void to_json(json& j, const ImportJobSummary& v) {
  j = json::object();
  json byType = json::object();
  for (const auto& [name, count] : v.ByType) byType[name] = count;
  j["byType"] = byType;
  j["dateRange"] = v.DateRange;
  j["noPartyDateRange"] = v.NoPartyDateRange;
  j["cancelledSkipped"] = v.CancelledSkipped;
  if (v.MissingParties) {
    json list = json::array();
    for (const auto& p : *v.MissingParties) list.push_back(p);
    j["missingParties"] = list;
  } else {
    j["missingParties"] = nullptr;
  }
}

void to_json(json& j, const ImportJob& v) {
  j = json::object();
  j["id"] = v.ID;
  j["tallyCompanyId"] = v.TallyCompanyID;
  j["fileName"] = v.FileName;
  j["status"] = v.Status;
  j["totalParsed"] = v.TotalParsed;
  j["processed"] = v.Processed;
  j["created"] = v.Created;
  j["updated"] = v.Updated;
  j["skippedNoParty"] = v.SkippedNoParty;
  j["skippedUnchanged"] = v.SkippedUnchanged;
  j["skippedOtherTypes"] = v.SkippedOtherTypes;
  j["error"] = v.Error;
  j["flagged"] = v.Flagged;
  j["source"] = v.Source;
  j["syncRunId"] = v.SyncRunID;
  j["summary"] = v.Summary ? json(*v.Summary) : json(nullptr);
  j["createdAt"] = v.CreatedAt;
  j["updatedAt"] = v.UpdatedAt;
}

}  // namespace tavrix::cloudapi
