#include "store/db/records.h"

namespace tavrix::store {

void to_json(json& j, const SyncRun& r) {
  j = json::object();
  j["id"] = r.ID;
  j["orgId"] = r.OrgID;
  j["companyId"] = r.CompanyID;
  j["pass"] = r.Pass;
  j["fromDate"] = r.FromDate;
  j["toDate"] = r.ToDate;
  j["status"] = r.Status;
  j["jobId"] = r.JobID;
  j["created"] = r.Created;
  j["updated"] = r.Updated;
  j["skippedNoParty"] = r.SkippedNoParty;
  j["skippedUnchanged"] = r.SkippedUnchanged;
  j["error"] = r.Error;
  j["startedAt"] = formatRFC3339Nano(r.StartedAt);
  j["finishedAt"] = r.FinishedAt ? json(formatRFC3339Nano(*r.FinishedAt)) : json(nullptr);
}

void to_json(json& j, const PendingUpload& p) {
  j = json::object();
  j["id"] = p.ID;
  j["orgId"] = p.OrgID;
  j["companyId"] = p.CompanyID;
  j["fromDate"] = p.FromDate;
  j["toDate"] = p.ToDate;
  j["pass"] = p.Pass;
  j["spoolPath"] = p.SpoolPath;
  j["createdAt"] = formatRFC3339Nano(p.CreatedAt);
}

}  // namespace tavrix::store
