/*
 * Ranges include both ends, so each next one starts a day after the last ends, without overlap or
 * gap.
 */
#include "app/sync/dates.h"

namespace tavrix::sync {

std::vector<dateRange> chunkRanges(Date from, Date to) {
  std::vector<dateRange> out;
  for (Date cur = from; cur <= to;) {
    Date end = std::min(cur.addDays(30), to);
    out.push_back({cur, end});
    cur = end.addDays(1);
  }
  return out;
}

std::optional<std::pair<dateRange, dateRange>> splitRange(Date from, Date to) {
  int64_t n = to.daysSince(from) + 1;
  if (n < 2) return std::nullopt;
  // For the 1st to the 7th, n / 2 is 3, giving 1 to 3 and 4 to 7.
  Date firstEnd = from.addDays((n / 2) - 1);
  return std::pair{dateRange{from, firstEnd}, dateRange{firstEnd.addDays(1), to}};
}

std::string rangeLabel(Date from, Date to) {
  if (from == to) return from.iso();
  return from.iso() + " \u2192 " + to.iso();
}

}  // namespace tavrix::sync
