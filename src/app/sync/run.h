// What one run carries from step to step. Private to the engine.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/sync/engine.h"

namespace tavrix::sync {

struct Engine::Run {
  Context ctx;  // the run's own cancellation
  std::string orgID;
  std::string runID;
  std::shared_ptr<cloudapi::Client> cloud;
  SyncTotals totals;
  SyncState state;
  std::string companyID;
  bool wantsReceivables = false;  // decides the aborted report of a failed run
};

// Succeeds when tallyCompany is linked to the server company companyId by
// the linking rule; otherwise fails with a sentence naming both companies.
// Checked after a run's Tally check, before anything is exported.
Status checkOpenCompany(cloudapi::Client& cloud, const std::string& tallyCompany,
                        const std::string& companyId);

// Works through both halves of spec's range one level deeper, first half
// first, stopping at a failure; nullopt when the range is a single day or
// already at the depth limit, so the caller gives it up.
template <class Spec, class Step>
std::optional<Status> eachHalf(const Spec& spec, Step step) {
  auto halves = splitRange(spec.range.from, spec.range.to);
  if (!halves || spec.depth >= kMaxSplitDepth) return std::nullopt;
  for (const dateRange& half : {halves->first, halves->second}) {
    Spec h = spec;
    h.range = half;
    h.depth = spec.depth + 1;
    if (auto st = step(h); !st) return st;
  }
  return Status{};
}

}  // namespace tavrix::sync
