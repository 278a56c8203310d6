/*
 * Turns the end of a run into at most one sentence for a desktop notification. The first check
 * that applies decides, so their order is the rule: who started the run, then cancellation, queued
 * uploads, errors and last skipped vouchers.
 */
#include "app/run_notice.h"

#include <fmt/format.h>

namespace tavrix {

namespace {

// The detail is put inside brackets mid-sentence, so its own ending has to go: "Import failed."
// becomes "Import failed".
std::string withoutStop(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

std::optional<std::string> runNotice(const RunEnd& end, bool windowInFront) {
  if (end.origin == RunOrigin::retry) return std::nullopt;
  if (end.origin == RunOrigin::user && windowInFront) return std::nullopt;
  const sync::SyncState& s = end.state;
  const bool queued = s.Queued || s.Totals.ChunksQueued > 0;
  if (s.Phase == sync::Phase::error && s.Detail == "Sync cancelled") return std::nullopt;
  // A run can end in the error phase with uploads queued. Tested before the error, it is reported
  // as waiting and not as a failure.
  if (queued) {
    return "Tavrix could not be reached, so uploads are queued; they go out by themselves once "
           "the connection is back.";
  }
  if (s.Phase == sync::Phase::error) {
    std::string why = withoutStop(s.Detail);
    if (why.empty()) return "The last sync failed; open Tavrix Sync Agent to see why and retry.";
    return fmt::format("The last sync failed ({}); open Tavrix Sync Agent to see why and retry.",
                       why);
  }
  if (s.Phase == sync::Phase::done && s.Totals.SkippedNoParty > 0) {
    int64_t n = s.Totals.SkippedNoParty;
    return fmt::format(
        "{} {} skipped because {} party is missing in Tavrix; add the {}, then re-sync the "
        "affected dates from Imports.",
        n, n == 1 ? "voucher was" : "vouchers were", n == 1 ? "its" : "their",
        n == 1 ? "party" : "parties");
  }
  return std::nullopt;
}

}  // namespace tavrix
