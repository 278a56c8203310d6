/*
 * Checks the printed form of times and the conversion to calendar fields and back, including a
 * leap day and an instant before 1970.
 */
#include "base/timefmt.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

using namespace std::chrono;

// The case 1ns before the epoch fails if the day is truncated towards zero instead of rounded
// down.
TEST(TimeFmt, RFC3339NanoTrimsTheFraction) {
  SysTime base = sys_days{2024y / May / 1} + 9h + 30min + 15s;
  struct Case {
    SysTime t;
    std::string want;
  } cases[] = {
      {base, "2024-05-01T09:30:15Z"},
      {base + 250ms, "2024-05-01T09:30:15.25Z"},
      {base + 1ns, "2024-05-01T09:30:15.000000001Z"},
      {base + 123456789ns, "2024-05-01T09:30:15.123456789Z"},
      {SysTime{}, "1970-01-01T00:00:00Z"},
      {SysTime{} - 1ns, "1969-12-31T23:59:59.999999999Z"},
      {sys_days{2024y / February / 29} + 23h + 59min + 59s, "2024-02-29T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatRFC3339Nano(c.t), c.want);
}

TEST(TimeFmt, CivilRoundTripAndRangeChecks) {
  SysTime t = sys_days{1999y / December / 31} + 23h + 59min + 59s + 999ms;
  auto back = fromCivilUTC(toCivilUTC(t));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);

  // Fields left out of the braces keep their defaults, so each of these calls has just one bad
  // field for fromCivilUTC to refuse.
  EXPECT_FALSE(fromCivilUTC({2023, 2, 29}));
  EXPECT_FALSE(fromCivilUTC({2024, 13, 1}));
  EXPECT_FALSE(fromCivilUTC({2024, 1, 1, 24}));
  EXPECT_FALSE(fromCivilUTC({2024, 1, 1, 0, 60}));
  EXPECT_FALSE(fromCivilUTC({2024, 1, 1, 0, 0, 0, 1'000'000'000}));
}

}  // namespace
}  // namespace tavrix
