// The progress record of a sync run, pushed to the page as "sync:state",
// and the run identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/sync/lifecycle.h"
#include "app/sync/receivables.h"
#include "base/fields.h"
#include "base/json.h"

namespace tavrix::sync {

// Counted from zero at the start of each run.
struct SyncTotals {
  int64_t Created = 0;
  int64_t Updated = 0;
  int64_t SkippedNoParty = 0;
  int64_t SkippedUnchanged = 0;
  int64_t ChunksUploaded = 0;
  int64_t ChunksSkipped = 0;
  int64_t ChunksQueued = 0;
  int64_t ChunksTooLarge = 0;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("created", r.Created);
    v("updated", r.Updated);
    v("skippedNoParty", r.SkippedNoParty);
    v("skippedUnchanged", r.SkippedUnchanged);
    v("chunksUploaded", r.ChunksUploaded);
    v("chunksSkipped", r.ChunksSkipped);
    v("chunksQueued", r.ChunksQueued);
    v("chunksTooLarge", r.ChunksTooLarge);
  }
};

struct SyncState {
  sync::Phase Phase = sync::Phase::none;
  sync::Pass Pass = sync::Pass::none;
  std::string FromDate;
  std::string ToDate;
  std::string JobID;
  std::string Detail;
  std::string RunID;
  std::string OrgName;
  bool Queued = false;
  bool SweepSkip = false;
  std::vector<std::string> TooLarge;  // null in JSON while empty
  SyncTotals Totals;
  std::optional<ReceivablesResult> Receivables;  // the key is left out while absent
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("phase", r.Phase);
    v("pass", r.Pass);
    v("fromDate", r.FromDate);
    v("toDate", r.ToDate);
    v("jobId", r.JobID);
    v("detail", r.Detail);
    v("runId", r.RunID);
    v("orgName", r.OrgName);
    v("queued", r.Queued);
    v("sweepSkipped", r.SweepSkip);
    v("tooLarge", r.TooLarge, kNullEmpty);
    v("totals", r.Totals);
    v("receivables", r.Receivables, kOmitEmpty);
  }
};

// Adds a completed import's voucher counts and one uploaded chunk.
template <class Job>
void countImported(SyncTotals& t, const Job& job) {
  t.Created += job.Created;
  t.Updated += job.Updated;
  t.SkippedNoParty += job.SkippedNoParty;
  t.SkippedUnchanged += job.SkippedUnchanged;
  t.ChunksUploaded++;
}

void to_json(json& j, const SyncTotals& t);
void to_json(json& j, const SyncState& s);

// "run-" + Unix seconds + "-" + 12 lower-case hex digits from the secure
// random source; "run-" + Unix nanoseconds if that source fails.
std::string newRunID();

}  // namespace tavrix::sync
