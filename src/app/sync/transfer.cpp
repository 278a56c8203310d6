#include "app/sync/transfer.h"

#include "app/sync/engine.h"

namespace tavrix::sync {

TransferReporter::TransferReporter(EmitFn emit, std::string runId, std::string stage,
                                   int64_t totalBytes, NowFn now)
    : emit_(std::move(emit)),
      runId_(std::move(runId)),
      stage_(std::move(stage)),
      total_(totalBytes),
      now_(std::move(now)),
      start_(now_()),
      last_(start_) {}

void TransferReporter::update(int64_t bytes) {
  Clock::time_point now = now_();
  {
    MutexLock lock(mu_);
    if (now - last_ < kTransferInterval) return;
    last_ = now;
  }
  if (!emit_) return;
  json p = json::object();
  p["runId"] = runId_;
  p["stage"] = stage_;
  p["bytes"] = bytes;
  p["totalBytes"] = total_;
  p["elapsedMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
  emit_("sync:transfer", p);
}

}  // namespace tavrix::sync
