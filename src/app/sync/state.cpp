#include "app/sync/state.h"

#include <chrono>

#include <fmt/format.h>
#include <openssl/rand.h>

namespace tavrix::sync {

void to_json(json& j, const SyncTotals& t) {
  j = json::object();
  j["created"] = t.Created;
  j["updated"] = t.Updated;
  j["skippedNoParty"] = t.SkippedNoParty;
  j["skippedUnchanged"] = t.SkippedUnchanged;
  j["chunksUploaded"] = t.ChunksUploaded;
  j["chunksSkipped"] = t.ChunksSkipped;
  j["chunksQueued"] = t.ChunksQueued;
  j["chunksTooLarge"] = t.ChunksTooLarge;
}

void to_json(json& j, const SyncState& s) {
  j = json::object();
  j["phase"] = s.Phase;
  j["pass"] = s.Pass;
  j["fromDate"] = s.FromDate;
  j["toDate"] = s.ToDate;
  j["jobId"] = s.JobID;
  j["detail"] = s.Detail;
  j["runId"] = s.RunID;
  j["orgName"] = s.OrgName;
  j["queued"] = s.Queued;
  j["sweepSkipped"] = s.SweepSkip;
  j["tooLarge"] = s.TooLarge.empty() ? json(nullptr) : json(s.TooLarge);
  j["totals"] = s.Totals;
  if (s.Receivables) j["receivables"] = *s.Receivables;
}

std::string newRunID() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  unsigned char b[6];
  if (RAND_bytes(b, sizeof b) != 1) {
    return fmt::format("run-{}", std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  }
  return fmt::format("run-{}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     std::chrono::duration_cast<std::chrono::seconds>(now).count(), b[0], b[1],
                     b[2], b[3], b[4], b[5]);
}

}  // namespace tavrix::sync
