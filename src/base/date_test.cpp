/*
 * Checks strict ISO parsing, day arithmetic, both text forms, financial-year starts and conversion
 * to the local zone. Two of the tests run tables of input and expected text; the last changes the
 * process's TZ variable and removes it afterwards.
 */
#include "base/date.h"

#include <ctime>

#include <gtest/gtest.h>

#include "base/env.h"

namespace tavrix {
namespace {

using namespace std::chrono;

TEST(Date, ParseISO) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"2024-04-01", "2024-04-01"},
      {"2024-02-29", "2024-02-29"},
      {"2000-02-29", "2000-02-29"},
      {"2023-02-29", nullptr},
      {"1900-02-29", nullptr},
      {"2025-02-30", nullptr},
      {"2024-13-01", nullptr},
      {"2024-00-10", nullptr},
      {"2024-04-00", nullptr},
      {"2024-4-01", nullptr},
      {"2024/04/01", nullptr},
      {"2024-04-01 ", nullptr},
      {"", nullptr},
      {"20240401", nullptr},
      {"２０２４-04-01", nullptr},
  };
  // The full-width digits take three bytes each in UTF-8, so that case is 18 bytes long and fails
  // the length check.
  for (const auto& c : cases) {
    auto d = Date::parseISO(c.in);
    if (c.want == nullptr) {
      EXPECT_FALSE(d) << c.in;
    } else {
      ASSERT_TRUE(d) << c.in;
      EXPECT_EQ(d->iso(), c.want);
    }
  }
}

TEST(Date, ArithmeticAndForms) {
  Date d(year{2024}, February, day{28});
  EXPECT_EQ(d.addDays(1).iso(), "2024-02-29");
  EXPECT_EQ(d.addDays(2).iso(), "2024-03-01");
  // 28 February is day 59 of the year, so going back 59 days lands on the last day of the year
  // before.
  EXPECT_EQ(d.addDays(-59).iso(), "2023-12-31");
  EXPECT_EQ(d.tally(), "20240228");
  // The leap day of 2024 falls before the start, so the span is 364 days, one short of a common
  // year.
  EXPECT_EQ(Date(year{2025}, March, day{31}).daysSince(Date(year{2024}, April, day{1})), 364);
  EXPECT_LT(d, d.addDays(1));
  EXPECT_EQ(daysInMonth(2024, 2), 29u);
  EXPECT_EQ(daysInMonth(2100, 2), 28u);
  EXPECT_EQ(daysInMonth(2024, 13), 0u);
}

TEST(Date, FinancialYearStart) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"2025-03-15", "2024-04-01"}, {"2025-04-01", "2025-04-01"}, {"2025-12-31", "2025-04-01"},
      {"2026-01-01", "2025-04-01"}, {"2025-03-31", "2024-04-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(fyStart(*Date::parseISO(c.in)).iso(), c.want) << c.in;
}

// "IST-05:30" (hours west of UTC, POSIX form) reads the same in glibc and
// in the Windows C runtime.
TEST(Date, LocalOfUsesTheMachinesZone) {
  setEnv("TZ", "IST-05:30");
  ::tzset();
  // 2024-03-31 20:00 UTC is already 1 April in India.
  auto t = sys_days{year{2024} / March / 31} + hours{20};
  // 20:00 UTC plus 5:30 is 01:30 on the next day.
  EXPECT_EQ(Date::localOf(t).iso(), "2024-04-01");
  unsetEnv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tavrix
