// The ranges the server asked to receive again: each sent in forced chunks
// and acknowledged only when all of it went through.
#include "app/sync/run.h"
#include "applog/log.h"

namespace tavrix::sync {

void Engine::refetchPass(Run& run, const std::vector<RefetchJob>& jobs, const chunkSpec& tmpl) {
  for (const RefetchJob& rf : jobs) {
    if (run.ctx.done()) return;
    if (!rf.problem.empty()) {
      applog::logf("sync: refetch {}: {}", rf.jobID, rf.problem);
      continue;
    }
    bool complete = true;
    for (const dateRange& r : rf.ranges) {
      chunkSpec spec = tmpl;
      spec.range = r;
      if (auto st = syncChunk(run, spec); !st) {
        applog::logf("sync: refetch {}: {}", rf.jobID, st.error());
        complete = false;
        break;
      }
    }
    if (!complete) continue;
    if (auto st = run.cloud->MarkRefetchDone(rf.jobID); !st) {
      applog::logf("sync: refetch {}: mark done: {}", rf.jobID, st.error());
    }
  }
}

}  // namespace tavrix::sync
