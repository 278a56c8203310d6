/*
 * Turns the server's coverage and the user's dates into a plan, reading no clock: today is passed
 * in. The start and end are settled first, then cut into chunks; the sweep and the refetch ranges
 * are added after that. A bad date from the server becomes a note or a job's problem and never
 * stops the planning.
 */
#include "app/sync/plan.h"

#include "base/text.h"
#include "tally/requests.h"

namespace tavrix::sync {

namespace {

constexpr std::string_view kNotADate = "want a date in the form yyyy-mm-dd";

// Exactly one of ranges and problem is filled, and only the first fault found is reported.
RefetchJob refetchJob(const cloudapi::DayBookRefetchRange& rf) {
  RefetchJob job{rf.JobID, {}, {}};
  auto from = Date::parseISO(rf.From);
  auto to = Date::parseISO(rf.To);
  if (!from) {
    job.problem = fmt::format("bad from date {}: {}", quote(rf.From), kNotADate);
  } else if (!to) {
    job.problem = fmt::format("bad to date {}: {}", quote(rf.To), kNotADate);
  } else if (*from > *to) {
    job.problem = fmt::format("from {} after to {} \u2014 ignoring", rf.From, rf.To);
  } else {
    job.ranges = chunkRanges(*from, *to);
  }
  return job;
}

}  // namespace

Plan plan(const cloudapi::DayBookCoverage& coverage, const std::string& fromDate,
          const std::string& toDate, Date today) {
  Plan p;
  std::optional<Date> created = Date::parseISO(coverage.OrgCreatedAt);
  // A last sync date that is not a date is treated as absent: a span is
  // never planned from it.
  std::optional<Date> lastSync;
  if (coverage.SyncState) lastSync = Date::parseISO(coverage.SyncState->LastSyncDate);
  if (coverage.SyncState && !coverage.SyncState->LastSyncDate.empty() && !lastSync) {
    p.notes.push_back(fmt::format("ignoring last sync date {} from the server",
                                  quote(coverage.SyncState->LastSyncDate)));
  }

  Date start;
  p.pass = Pass::date;
  // The user's date comes first, then the last synced day, the creation day and the start of the
  // financial year.
  if (!fromDate.empty()) {
    start = *Date::parseISO(fromDate);
    p.pass = Pass::full;
  } else if (lastSync) {
    start = *lastSync;  // the last synced day is synced again
  } else if (created) {
    start = *created;
  } else {
    start = fyStart(today);
  }
  Date end = today;
  if (!toDate.empty()) {
    end = std::min(*Date::parseISO(toDate), today);
    p.pass = Pass::gap;
  }
  if (start > end) start = end;
  p.ranges = chunkRanges(start, end);

  p.incremental = fromDate.empty() && toDate.empty();
  if (p.incremental && lastSync) {
    // Both ends count, so the last synced day is in the date pass and the sweep alike.
    p.sweep = dateRange{created.value_or(tally::EarliestDate), *lastSync};
    p.sweepAlterID = coverage.SyncState->LastAlterID;
  }
  for (const auto& rf :
       coverage.RefetchRanges.value_or(std::vector<cloudapi::DayBookRefetchRange>{}))
    p.refetch.push_back(refetchJob(rf));
  return p;
}

}  // namespace tavrix::sync
