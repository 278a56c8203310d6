// Bytes moved while a chunk is exported from Tally or a file is uploaded,
// so a long transfer never looks frozen. Reports of one stage come at most
// once per kTransferInterval.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/fields.h"
#include "base/io.h"
#include "base/json.h"
#include "base/mutex.h"

namespace tavrix::sync {

struct Transfer {
  std::string runId;
  std::string stage;  // "export" or "upload"
  int64_t bytes = 0;
  int64_t totalBytes = 0;  // 0 when unknown
  int64_t elapsedMs = 0;   // since the stage began
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("runId", r.runId);
    v("stage", r.stage);
    v("bytes", r.bytes);
    v("totalBytes", r.totalBytes);
    v("elapsedMs", r.elapsedMs);
  }
};
void to_json(json& j, const Transfer& t);

class TransferReporter {
 public:
  using ReportFn = std::function<void(const Transfer&)>;

  using NowFn = std::function<Clock::time_point()>;

  // stage: "export" or "upload"; totalBytes 0 when unknown.
  TransferReporter(ReportFn report, std::string runId, std::string stage, int64_t totalBytes,
                   NowFn now = Clock::now);

  // Called with the bytes moved so far, from any thread.
  void update(int64_t bytes);

 private:
  ReportFn report_;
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
