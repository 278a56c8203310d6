// The ranges the server asked to receive again: each sent in forced chunks
// and acknowledged only when all of it went through.
#include "app/sync/run.h"
#include "applog/log.h"
#include "base/text.h"

namespace tavrix::sync {

namespace {

constexpr std::string_view kNotADate = "want a date in the form yyyy-mm-dd";

}  // namespace

void Engine::refetchPass(Run& run, const std::vector<cloudapi::DayBookRefetchRange>& ranges,
                         const chunkSpec& tmpl) {
  for (const auto& rf : ranges) {
    if (run.ctx.done()) return;
    auto from = Date::parseISO(rf.From);
    if (!from) {
      applog::logf("sync: refetch {}: bad from date {}: {}", rf.JobID, quote(rf.From), kNotADate);
      continue;
    }
    auto to = Date::parseISO(rf.To);
    if (!to) {
      applog::logf("sync: refetch {}: bad to date {}: {}", rf.JobID, quote(rf.To), kNotADate);
      continue;
    }
    if (*from > *to) {
      applog::logf("sync: refetch {}: from {} after to {} \u2014 ignoring", rf.JobID, rf.From,
                   rf.To);
      continue;
    }

    bool complete = true;
    for (const dateRange& r : chunkRanges(*from, *to)) {
      chunkSpec spec = tmpl;
      spec.range = r;
      if (auto st = syncChunk(run, spec); !st) {
        applog::logf("sync: refetch {}: {}", rf.JobID, st.error());
        complete = false;
        break;
      }
    }
    if (!complete) continue;
    if (auto st = run.cloud->MarkRefetchDone(rf.JobID); !st) {
      applog::logf("sync: refetch {}: mark done: {}", rf.JobID, st.error());
    }
  }
}

}  // namespace tavrix::sync
