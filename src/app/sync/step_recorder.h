// The step records of a receivables pass: one per export attempt, in the
// order the attempts began, completed in place by the step runner.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/sync/receivables.h"

namespace tavrix::sync {

// Whole milliseconds since t, truncated.
int64_t millisSince(Clock::time_point t);

class StepRecorder {
 public:
  struct Record {
    cloudapi::ReceivablesRunStep step;  // ExportBytes is read from bytes
    // Advanced by whichever thread reads the export stream.
    std::shared_ptr<std::atomic<int64_t>> bytes = std::make_shared<std::atomic<int64_t>>(0);
  };

  // Wraps an export so that each call appends a record named `name`, the
  // second and later calls marked as retried, and counts the bytes read
  // from the stream it hands back.
  std::function<ExportStream()> wrap(const std::string& name, std::function<ExportStream()> exp);

  // The record of the attempt begun last; null before any.
  Record* current() { return records_.empty() ? nullptr : records_.back().get(); }

  // Copies of every record as they stand now.
  std::vector<cloudapi::ReceivablesRunStep> steps() const;

 private:
  std::vector<std::unique_ptr<Record>> records_;
  std::map<std::string, int> attempts_;  // per record name
};

}  // namespace tavrix::sync
