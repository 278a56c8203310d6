/*
 * Checks the stored text form of times: the exact output, the way back, the sort order, and which
 * other forms the parser takes or refuses.
 */
#include "store/db/timestamp.h"

#include <gtest/gtest.h>

namespace tavrix::store {
namespace {

using namespace std::chrono;

// A whole second, so the fraction in a case's text comes only from the duration added to it.
const SysTime kBase = sys_days{2024y / May / 1} + 9h + 30min + 15s;

TEST(StoredTime, Format) {
  struct Case {
    SysTime t;
    std::string want;
  } cases[] = {
      {kBase, "2024-05-01 09:30:15 +0000 UTC"},
      {kBase + 250ms, "2024-05-01 09:30:15.25 +0000 UTC"},
      {kBase + 123456789ns, "2024-05-01 09:30:15.123456789 +0000 UTC"},
      {kBase + 100us, "2024-05-01 09:30:15.0001 +0000 UTC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatStoredTime(c.t), c.want);
    // The expected text is also read back, so no digit down to the nanosecond may be lost.
    auto back = parseStoredTime(c.want);
    ASSERT_TRUE(back) << c.want;
    EXPECT_EQ(*back, c.t) << c.want;
  }
}

TEST(StoredTime, TextOrderIsTimeOrder) {
  // The prune cut-off and ORDER BY compare the stored texts.
  SysTime ts[] = {kBase,         kBase + 5ms, kBase + 50ms, kBase + 55ms,
                  kBase + 500ms, kBase + 1s,  kBase + 24h};
  // Only neighbours are compared, so ts must stay in rising order. Trimmed fractions still sort
  // correctly because the blank after them is lower than a dot or a digit: "15 " comes before
  // "15.005 ", and ".05 " before ".055 ".
  for (size_t i = 1; i < std::size(ts); ++i)
    EXPECT_LT(formatStoredTime(ts[i - 1]), formatStoredTime(ts[i])) << i;
}

TEST(StoredTime, ParseOtherFormsAsUTC) {
  struct Case {
    std::string in;
    SysTime want;
  } cases[] = {
      {"2024-05-01 09:30:15", kBase},        {"2024-05-01T09:30:15.5Z", kBase + 500ms},
      {"2024-05-01 15:00:15 +05:30", kBase}, {"2024-05-01 02:30:15.25 -0700 MST", kBase + 250ms},
      {"2024-05-01 09:30:15+00:00", kBase},
  };
  // 02:30:15.25 at -0700 is 09:30:15.25 UTC; "MST" adds nothing to that.
  for (const auto& c : cases) {
    auto t = parseStoredTime(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(*t, c.want) << c.in;
  }
}

TEST(StoredTime, RejectsMalformed) {
  for (const char* in : {"", "yesterday", "2024-05-01", "2024-13-01 00:00:00 +0000 UTC",
                         "2024-02-30 00:00:00 +0000 UTC", "2024-05-01 09:30:15. +0000 UTC",
                         "2024-05-01 09:30:15.1234567891 +0000 UTC", "2024-05-01 09:30:15 UTC",
                         "2024-05-01 09:30:15 +0000 ", "2024-05-01 09:30:15 +0000 UTC x"}) {
    auto t = parseStoredTime(in);
    EXPECT_FALSE(t) << in;
  }
  EXPECT_EQ(parseStoredTime("soon").error().text(),
            R"(parse time "soon": not a stored time stamp)");
}

}  // namespace
}  // namespace tavrix::store
