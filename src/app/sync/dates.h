// Date ranges of the Day Book engine: a run's span cut into chunks of at
// most 31 days, and the halving of a chunk too large to upload.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/date.h"

namespace tavrix::sync {

// Both ends belong to the range.
struct dateRange {
  Date from;
  Date to;
  bool operator==(const dateRange&) const = default;
};

// Consecutive ranges of at most 31 days from `from` to exactly `to`; none
// when from is after to.
std::vector<dateRange> chunkRanges(Date from, Date to);

// The two halves of a range of two days or more (the second is the longer
// one for an odd count); nullopt for a single day.
std::optional<std::pair<dateRange, dateRange>> splitRange(Date from, Date to);

// "2024-04-01" for a single day, else "2024-04-01 → 2024-04-30".
std::string rangeLabel(Date from, Date to);

}  // namespace tavrix::sync
