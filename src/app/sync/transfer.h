// "sync:transfer": bytes moved while a chunk is exported from Tally or a
// file is uploaded, so a long transfer never looks frozen. Events of one
// stage come at most once per kTransferInterval.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/io.h"
#include "base/json.h"
#include "base/mutex.h"

namespace tavrix::sync {

class TransferReporter {
 public:
  using EmitFn = std::function<void(const std::string& name, const json& payload)>;

  using NowFn = std::function<Clock::time_point()>;

  // stage: "export" or "upload"; totalBytes 0 when unknown.
  TransferReporter(EmitFn emit, std::string runId, std::string stage, int64_t totalBytes,
                   NowFn now = Clock::now);

  // Called with the bytes moved so far, from any thread.
  void update(int64_t bytes);

 private:
  EmitFn emit_;
  std::string runId_;
  std::string stage_;
  int64_t total_;
  NowFn now_;
  Clock::time_point start_;
  Mutex mu_;
  Clock::time_point last_ GUARDED_BY(mu_);
};

// Counts what passes through and reports it.
class ReportingReader : public Reader {
 public:
  ReportingReader(Reader& src, TransferReporter& report) : src_(src), report_(report) {}
  Result<size_t> read(std::span<char> buf) override {
    auto n = src_.read(buf);
    if (n && *n > 0) report_.update(bytes_ += static_cast<int64_t>(*n));
    return n;
  }

 private:
  Reader& src_;
  TransferReporter& report_;
  int64_t bytes_ = 0;
};

}  // namespace tavrix::sync
