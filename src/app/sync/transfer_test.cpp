/*
 * Drives the reporter with clocks the tests control, so no test sleeps: one checks which updates
 * are let through and with what figures, the other that the reader passes on running totals.
 */
#include "app/sync/transfer.h"

#include <gtest/gtest.h>

#include "app/sync/engine.h"

namespace tavrix::sync {
namespace {

using namespace std::chrono_literals;

TEST(TransferReporter, AtMostOneEventPerIntervalWithItsFigures) {
  Clock::time_point t0{};
  Clock::time_point now = t0;
  std::vector<json> seen;
  TransferReporter r([&](const Transfer& t) { seen.emplace_back(t); }, "run-1", "upload", 1000,
                     [&] { return now; });

  // Updates at these offsets: only the first at least 250 ms after the
  // last event (or the start) goes out.
  struct Step {
    std::chrono::milliseconds at;
    int64_t bytes;
  } steps[] = {{0ms, 10},   {100ms, 20}, {249ms, 30}, {250ms, 40},
               {400ms, 50}, {499ms, 60}, {500ms, 70}, {900ms, 80}};
  // 250 ms is sent; 400 and 499 are 150 and 249 ms after it and are dropped; 500 and 900 are sent.
  for (const auto& s : steps) {
    now = t0 + s.at;
    r.update(s.bytes);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(marshalJSON(seen[0]),
            R"({"runId":"run-1","stage":"upload","bytes":40,"totalBytes":1000,"elapsedMs":250})");
  EXPECT_EQ(seen[1]["bytes"], 70);
  EXPECT_EQ(seen[2]["elapsedMs"], 900);
}

TEST(TransferReporter, ReportingReaderCountsWhatPassesThrough) {
  Clock::time_point now{};
  std::vector<int64_t> bytes;
  // Each look at the clock moves it 300 ms, past the interval, so no update is held back.
  TransferReporter r([&](const Transfer& t) { bytes.push_back(t.bytes); }, "run-1", "export", 0,
                     [&] { return now += 300ms; });
  StringReader src(std::string(10, 'x'));
  ReportingReader counted(src, r);
  char buf[4];
  while (*counted.read(buf) > 0) {
  }
  // Ten bytes through a four-byte buffer arrive as 4, 4 and 2; the empty read at the end reports
  // nothing.
  EXPECT_EQ(bytes, (std::vector<int64_t>{4, 8, 10}));
}

}  // namespace
}  // namespace tavrix::sync
