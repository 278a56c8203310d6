// The rows the sync database hands out, and their JSON forms for the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/fields.h"
#include "base/json.h"
#include "base/timefmt.h"

namespace tavrix::store {

// How a run row ended, stored as its name; running until it has.
enum class RowOutcome : uint8_t { running, done, skipped, queued, split, error };
std::string_view nameOf(RowOutcome o);

// One chunk of work of a sync run, as shown in the history.
struct SyncRun {
  int64_t ID = 0;
  std::string OrgID;
  std::string CompanyID;
  std::string Pass;
  std::string FromDate;  // yyyy-mm-dd; empty for a sweep
  std::string ToDate;
  std::string Status;  // a RowOutcome's name
  std::string JobID;
  int64_t Created = 0;
  int64_t Updated = 0;
  int64_t SkippedNoParty = 0;
  int64_t SkippedUnchanged = 0;
  std::string Error;
  SysTime StartedAt;
  std::optional<SysTime> FinishedAt;  // absent while running
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("id", r.ID);
    v("orgId", r.OrgID);
    v("companyId", r.CompanyID);
    v("pass", r.Pass);
    v("fromDate", r.FromDate);
    v("toDate", r.ToDate);
    v("status", r.Status);
    v("jobId", r.JobID);
    v("created", r.Created);
    v("updated", r.Updated);
    v("skippedNoParty", r.SkippedNoParty);
    v("skippedUnchanged", r.SkippedUnchanged);
    v("error", r.Error);
    v("startedAt", r.StartedAt);
    v("finishedAt", r.FinishedAt);
  }
};

// What FinishRun writes over a running row.
struct RunOutcome {
  RowOutcome Status = RowOutcome::done;
  std::string JobID;
  int64_t Created = 0;
  int64_t Updated = 0;
  int64_t SkippedNoParty = 0;
  int64_t SkippedUnchanged = 0;
  std::string Error;
};

// The last upload of one date range: what decides whether it is sent again.
struct RangeUpload {
  std::string FileHash;  // empty when the range was never uploaded
  int64_t SkippedNoParty = 0;
};

// An export queued while the server was unreachable.
struct PendingUpload {
  int64_t ID = 0;
  std::string OrgID;
  std::string CompanyID;
  std::string FromDate;
  std::string ToDate;
  std::string Pass;
  std::string SpoolPath;  // full path of the queued file
  SysTime CreatedAt;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("id", r.ID);
    v("orgId", r.OrgID);
    v("companyId", r.CompanyID);
    v("fromDate", r.FromDate);
    v("toDate", r.ToDate);
    v("pass", r.Pass);
    v("spoolPath", r.SpoolPath);
    v("createdAt", r.CreatedAt);
  }
};

// Documented keys in order; times as RFC 3339 in UTC, finishedAt null
// while running.
void to_json(json& j, const SyncRun& r);
void to_json(json& j, const PendingUpload& p);

}  // namespace tavrix::store
