/*
 * Checks the record layout for a fixed local time, and that a tee fed by four threads delivers
 * whole records to both sinks in the same order. The tee's sinks refer to locals of the test, so
 * the process-wide output must be set back before it returns.
 */
#include "applog/log.h"

#include <regex>
#include <thread>

#include <gtest/gtest.h>

namespace tavrix::applog {
namespace {

TEST(Log, RecordFormat) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 31;
  tm.tm_hour = 18;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  // Lets mktime decide whether daylight saving applies, so that formatting in local time gives
  // 18:05:09 back.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  EXPECT_EQ(formatRecord("startup: x", t), "2024/03/31 18:05:09 startup: x\n");
  EXPECT_EQ(formatRecord("ends\n", t), "2024/03/31 18:05:09 ends\n");
}

TEST(Log, TeeStopsAtFirstFailingSinkAndRecordsStayWhole) {
  std::vector<std::string> first;
  std::vector<std::string> second;
  std::mutex m;
  bool firstFails = false;
  setOutput(tee({
      [&](std::span<const char> p) {
        std::lock_guard l(m);
        if (firstFails) return false;
        first.emplace_back(p.begin(), p.end());
        return true;
      },
      [&](std::span<const char> p) {
        std::lock_guard l(m);
        second.emplace_back(p.begin(), p.end());
        return true;
      },
  }));
  std::vector<std::thread> ts;
  ts.reserve(4);
  for (int i = 0; i < 4; i++)
    ts.emplace_back([i] {
      for (int k = 0; k < 50; k++) logf("sync: worker {} record {}", i, k);
    });
  for (auto& t : ts) t.join();
  ASSERT_EQ(first.size(), 200u);
  EXPECT_EQ(second, first);
  std::regex rec(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d sync: worker \d record \d+\n)");
  for (const auto& r : first) EXPECT_TRUE(std::regex_match(r, rec)) << r;

  firstFails = true;
  log("dropped");
  EXPECT_EQ(second.size(), 200u) << "a record the first sink refuses goes nowhere";
  setOutput(stderrSink());
}

}  // namespace
}  // namespace tavrix::applog
