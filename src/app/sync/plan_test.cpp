/*
 * Checks how plan() turns the server's coverage answer, the dates asked for and today's date into
 * a pass: its kind, its date chunks, the sweep, the refetch jobs and the notes. The helpers build
 * a coverage value from just the creation date, sync state and refetch ranges, and span() folds a
 * plan's chunks into one string for comparison. Today is passed in, so no expectation depends on
 * the day the tests run. Chunk borders have a test of their own because span() looks only at the
 * first and last chunk.
 */
#include "app/sync/plan.h"

#include <gtest/gtest.h>

#include "app/sync/lifecycle_names.h"

namespace tavrix::sync {
namespace {

// Dereferences the parse result unchecked, so only valid ISO dates may go in; the deliberately bad
// ones reach plan() as plain strings.
Date d(const std::string& iso) { return *Date::parseISO(iso); }

cloudapi::DayBookCoverage coverage(const std::string& created,
                                   std::optional<cloudapi::DayBookSyncState> state = std::nullopt,
                                   std::vector<cloudapi::DayBookRefetchRange> refetch = {}) {
  cloudapi::DayBookCoverage c;
  c.OrgCreatedAt = created;
  c.SyncState = std::move(state);
  if (!refetch.empty()) c.RefetchRanges = std::move(refetch);
  return c;
}

cloudapi::DayBookSyncState synced(const std::string& last, int64_t alterID = 0) {
  return {last, alterID, "", ""};
}

// The span the date ranges cover, as "from..to" ("" for none).
std::string span(const Plan& p) {
  // front() and back() need a non-empty vector. A hole between two chunks would not show in this
  // string.
  if (p.ranges.empty()) return "";
  return p.ranges.front().from.iso() + ".." + p.ranges.back().to.iso();
}

TEST(PlanTest, PassSpanAndSweep) {
  struct Case {
    std::string name;
    cloudapi::DayBookCoverage cov;
    std::string from, to, today;
    std::string pass, span;
    bool incremental;
    std::string sweep;  // "from..to", "" for none
    int64_t sweepAlterID = 0;
  };
  // The dates given choose the pass: a start alone makes "full", both make "gap", neither makes
  // "date", and only "date" is incremental. A sweep also needs a last sync date that parses. It
  // ends on the day the date pass starts from, so both cover that day: with 2025-06-10 synced, the
  // sweep stops there and the pass begins there.
  const std::vector<Case> cases = {
      {"first run from the organisation's creation", coverage("2025-05-01"), "", "", "2025-06-15",
       "date", "2025-05-01..2025-06-15", true, ""},
      {"incremental from the last synced day, sweeping before it",
       coverage("2025-01-05", synced("2025-06-10", 42)), "", "", "2025-06-15", "date",
       "2025-06-10..2025-06-15", true, "2025-01-05..2025-06-10", 42},
      {"incremental without a creation date sweeps from Tally's earliest",
       coverage("", synced("2025-06-10", 7)), "", "", "2025-06-15", "date",
       "2025-06-10..2025-06-15", true, "1990-01-01..2025-06-10", 7},
      {"full from the date given, no sweep", coverage("2025-05-01", synced("2025-06-10", 42)),
       "2025-01-01", "", "2025-06-15", "full", "2025-01-01..2025-06-15", false, ""},
      {"gap between the dates given", coverage("2025-05-01", synced("2025-06-10")), "2025-02-01",
       "2025-02-10", "2025-06-15", "gap", "2025-02-01..2025-02-10", false, ""},
      {"gap ending in the future stops today", coverage("2025-05-01"), "2025-06-01", "2025-07-31",
       "2025-06-15", "gap", "2025-06-01..2025-06-15", false, ""},
      {"a start after the end becomes the end", coverage("2025-05-01"), "2025-03-10", "2025-03-01",
       "2025-06-15", "gap", "2025-03-01..2025-03-01", false, ""},
      {"already synced today: today only", coverage("2025-05-01", synced("2025-06-15", 9)), "", "",
       "2025-06-15", "date", "2025-06-15..2025-06-15", true, "2025-05-01..2025-06-15", 9},
      {"no creation date: the financial year's start", coverage(""), "", "", "2025-06-15", "date",
       "2025-04-01..2025-06-15", true, ""},
      {"financial year boundary: the last day of March is the old year", coverage(""), "", "",
       "2025-03-31", "date", "2024-04-01..2025-03-31", true, ""},
      {"financial year boundary: the first of April starts the new one", coverage("not a date"), "",
       "", "2025-04-01", "date", "2025-04-01..2025-04-01", true, ""},
      {"a last sync date that is not a date is no sync", coverage("2025-05-01", synced("junk", 5)),
       "", "", "2025-06-15", "date", "2025-05-01..2025-06-15", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan p = plan(c.cov, c.from, c.to, d(c.today));
    EXPECT_EQ(p.pass, c.pass);
    EXPECT_EQ(span(p), c.span);
    EXPECT_EQ(p.incremental, c.incremental);
    std::string sweep = p.sweep ? p.sweep->from.iso() + ".." + p.sweep->to.iso() : "";
    EXPECT_EQ(sweep, c.sweep);
    // The "junk" row hands in id 5 but plans no sweep, so the id is compared only where there is
    // one.
    if (p.sweep) {
      EXPECT_EQ(p.sweepAlterID, c.sweepAlterID);
    }
    // No row passes refetch ranges, so a plan must not invent jobs.
    EXPECT_TRUE(p.refetch.empty());
  }
}

TEST(PlanTest, ChunksOfAtMost31DaysCoverTheSpanExactly) {
  // Both ends count: the span has 31 + 28 + 15 = 74 days, cut into 31 + 31 + 12. Chunks follow day
  // counts, not months, so the second runs from 1 February to 3 March.
  Plan p = plan(coverage("2025-01-01"), "", "", d("2025-03-15"));
  ASSERT_EQ(p.ranges.size(), 3U);
  EXPECT_EQ(p.ranges[0], (dateRange{d("2025-01-01"), d("2025-01-31")}));
  EXPECT_EQ(p.ranges[1], (dateRange{d("2025-02-01"), d("2025-03-03")}));
  EXPECT_EQ(p.ranges[2], (dateRange{d("2025-03-04"), d("2025-03-15")}));
}

TEST(PlanTest, RefetchOnlyRangesAreChunkedAndBadOnesExplained) {
  Plan p = plan(coverage("2025-01-01", synced("2025-06-15", 3),
                         {{"j1", "2025-03-01", "2025-04-15"},
                          {"j2", "2025-03-xx", "2025-04-15"},
                          {"j3", "2025-03-01", ""},
                          {"j4", "2025-04-02", "2025-04-01"}}),
                "", "", d("2025-06-15"));
  // The refetch jobs reach back to March, yet the date pass stays on today: they must not widen
  // it.
  EXPECT_EQ(span(p), "2025-06-15..2025-06-15");
  // Jobs that cannot be used stay in the list, in the order given, with a problem text and no
  // ranges.
  ASSERT_EQ(p.refetch.size(), 4U);
  EXPECT_EQ(p.refetch[0].jobID, "j1");
  EXPECT_EQ(p.refetch[0].problem, "");
  // 1 March to 15 April is 46 days, so 31 + 15.
  EXPECT_EQ(p.refetch[0].ranges, (std::vector<dateRange>{{d("2025-03-01"), d("2025-03-31")},
                                                         {d("2025-04-01"), d("2025-04-15")}}));
  EXPECT_EQ(p.refetch[1].problem,
            "bad from date \"2025-03-xx\": want a date in the form yyyy-mm-dd");
  EXPECT_EQ(p.refetch[2].problem, "bad to date \"\": want a date in the form yyyy-mm-dd");
  EXPECT_EQ(p.refetch[3].problem, "from 2025-04-02 after to 2025-04-01 \u2014 ignoring");
  for (size_t i = 1; i < p.refetch.size(); ++i) EXPECT_TRUE(p.refetch[i].ranges.empty());
}

TEST(PlanTest, ABadLastSyncDateIsNoted) {
  Plan p = plan(coverage("2025-05-01", synced("junk")), "", "", d("2025-06-15"));
  EXPECT_EQ(p.notes, std::vector<std::string>{"ignoring last sync date \"junk\" from the server"});
  // Having no sync state at all is the normal first run and leaves no note.
  EXPECT_TRUE(plan(coverage("2025-05-01"), "", "", d("2025-06-15")).notes.empty());
}

}  // namespace
}  // namespace tavrix::sync
