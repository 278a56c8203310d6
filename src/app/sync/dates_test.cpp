/*
 * Pins down how inclusive date ranges are cut into chunks, halved and labelled. The range tests
 * compare day counts first and then the borders between neighbours, because correct lengths alone
 * would not reveal a gap or an overlap.
 */
#include "app/sync/dates.h"

#include <gtest/gtest.h>

namespace tavrix::sync {
namespace {

Date d(const char* iso) { return *Date::parseISO(iso); }

std::vector<int64_t> lengths(const std::vector<dateRange>& rs) {
  std::vector<int64_t> out;
  out.reserve(rs.size());
  // Both ends belong to the range, so a single day has a difference of 0 and a length of 1.
  for (const auto& r : rs) out.push_back(r.to.daysSince(r.from) + 1);
  return out;
}

TEST(ChunkRanges, CutsIntoTouchingChunksOfAtMost31Days) {
  struct Case {
    const char* from;
    const char* to;
    std::vector<int64_t> want;
  } cases[] = {
      {"2024-01-01", "2024-03-15", {31, 31, 13}},  // 75 days
      {"2024-01-01", "2024-01-31", {31}},
      {"2024-05-05", "2024-05-05", {1}},
      {"2024-01-01", "2024-03-02", {31, 31}},  // an exact multiple: no extra chunk
      {"2024-03-01", "2024-02-29", {}},
      {"2024-02-15", "2025-03-31", {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 8}},
  };
  for (const auto& c : cases) {
    auto rs = chunkRanges(d(c.from), d(c.to));
    EXPECT_EQ(lengths(rs), c.want) << c.from << " " << c.to;
    // With the outer ends checked below, this shows that the chunks cover the range without a gap
    // or a shared day.
    for (size_t i = 1; i < rs.size(); ++i) EXPECT_EQ(rs[i].from, rs[i - 1].to.addDays(1));
    // A from date after the to date yields no chunks, and front() must not be called on an empty
    // vector.
    if (!rs.empty()) {
      EXPECT_EQ(rs.front().from, d(c.from));
      EXPECT_EQ(rs.back().to, d(c.to));
    }
  }
}

TEST(SplitRange, HalvesWithTheLongerHalfSecond) {
  struct Case {
    const char* from;
    const char* to;
    int64_t first, second;  // 0, 0: no split
  } cases[] = {
      {"2024-01-01", "2024-01-02", 1, 1},
      {"2024-01-01", "2024-01-01", 0, 0},
      {"2024-01-01", "2024-01-31", 15, 16},
      {"2024-01-01", "2024-03-04", 32, 32},
  };
  for (const auto& c : cases) {
    auto h = splitRange(d(c.from), d(c.to));
    if (c.first == 0) {
      EXPECT_FALSE(h) << c.from;
      continue;
    }
    // Ends the test here when there is no split, since the lines below dereference h.
    ASSERT_TRUE(h);
    EXPECT_EQ(lengths({h->first, h->second}), (std::vector<int64_t>{c.first, c.second}));
    EXPECT_EQ(h->second.from, h->first.to.addDays(1));
    EXPECT_EQ(h->second.to, d(c.to));
  }
}

TEST(RangeLabel, SingleDayOrBothEnds) {
  EXPECT_EQ(rangeLabel(d("2024-05-05"), d("2024-05-05")), "2024-05-05");
  EXPECT_EQ(rangeLabel(d("2024-05-05"), d("2024-05-06")), "2024-05-05 \u2192 2024-05-06");
}

}  // namespace
}  // namespace tavrix::sync
