/*
 * Thins a stream of byte counts down to spaced progress reports, each with the time since the
 * reporter was made.
 */
#include "app/sync/transfer.h"

#include "app/sync/engine.h"

namespace tavrix::sync {

void to_json(json& j, const Transfer& t) { j = writeRecord(t); }

TransferReporter::TransferReporter(ReportFn report, std::string runId, std::string stage,
                                   int64_t totalBytes, NowFn now)
    : report_(std::move(report)),
      runId_(std::move(runId)),
      stage_(std::move(stage)),
      total_(totalBytes),
      now_(std::move(now)),
      start_(now_()),
      last_(start_) {}

void TransferReporter::update(int64_t bytes) {
  Clock::time_point now = now_();
  {
    // Checking and moving last_ under one lock lets just one of several simultaneous updates
    // through. The callback runs after the lock is released, so a slow one holds up no other
    // thread.
    MutexLock lock(mu_);
    if (now - last_ < kTransferInterval) return;
    last_ = now;
  }
  if (!report_) return;
  report_(Transfer{
      .runId = runId_,
      .stage = stage_,
      .bytes = bytes,
      .totalBytes = total_,
      .elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count(),
  });
}

}  // namespace tavrix::sync
