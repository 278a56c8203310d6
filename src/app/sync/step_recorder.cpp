/*
 * Records each export attempt of a receivables pass. A wrapped export adds its record before it
 * runs, so a failed attempt is listed too, and returns a stream that adds the bytes read to a
 * counter shared with the record. Copies taken later show the counters as they stand then. Wrapped
 * functions hold the recorder's address, so it must outlive them.
 */
#include "app/sync/step_recorder.h"

#include "tally/client.h"

namespace tavrix::sync {

int64_t millisSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

Result<size_t> countingReadCloser::read(std::span<char> buf) {
  auto n = inner_->read(buf);
  if (n) counter_->fetch_add(static_cast<int64_t>(*n), std::memory_order_relaxed);
  return n;
}

std::function<ExportStream()> StepRecorder::wrap(const std::string& name,
                                                 std::function<ExportStream()> exp) {
  return [this, name, exp = std::move(exp)]() -> ExportStream {
    int attempt = ++attempts_[name];
    // The record lives on the heap, so this reference stays good if the vector grows during the
    // export.
    auto& rec = *records_.emplace_back(std::make_unique<Record>());
    rec.step.Step = name;
    rec.step.Retried = attempt > 1;
    auto started = Clock::now();
    auto stream = exp();
    // Covers only the call that opens the stream; reading it comes later.
    rec.step.ExportMs = millisSince(started);
    if (!stream) {
      rec.step.Error = stream.error().text();
      rec.step.TimedOut = stream.error().is(tally::ErrExportTimedOut);
      return stream;
    }
    return std::make_unique<countingReadCloser>(std::move(*stream), rec.bytes);
  };
}

std::vector<cloudapi::ReceivablesRunStep> StepRecorder::steps() const {
  std::vector<cloudapi::ReceivablesRunStep> out;
  out.reserve(records_.size());
  for (const auto& r : records_) {
    out.push_back(r->step);
    out.back().ExportBytes = r->bytes->load(std::memory_order_relaxed);
  }
  return out;
}

cloudapi::ReceivablesRunReport abortedReport(const std::string& companyID, const std::string& runID,
                                             const std::string& dayBookFailure) {
  cloudapi::ReceivablesRunReport r;
  r.CompanyID = companyID;
  r.RunID = runID;
  r.Phase = "finish";
  r.Outcome = "aborted";
  r.Detail = "the day-book pass failed first: " + dayBookFailure;
  return r;
}

}  // namespace tavrix::sync
