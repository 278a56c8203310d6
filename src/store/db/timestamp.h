// The text form of every time stamp in sync.db: UTC, a trimmed fraction and
// the zone spelled out, "2024-05-01 09:30:15.25 +0000 UTC". All stored values
// share it, so comparing the texts (ORDER BY, the prune cut-off) agrees with
// time order.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/timefmt.h"

namespace tavrix::store {

std::string formatStoredTime(SysTime t);

// Reads the stored form back as UTC. Also takes "2024-05-01 09:30:15",
// "2024-05-01T09:30:15.5Z" and numeric offsets ("+05:30", "-0700"), which
// are converted to UTC.
Result<SysTime> parseStoredTime(std::string_view text);

}  // namespace tavrix::store
