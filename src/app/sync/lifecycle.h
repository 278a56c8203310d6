// The words of a run's life: the phase it is in, the pass it is making and
// (in store/db/records.h) how each row of it ended. Each has one name table
// here; the page, the database and the log all read those names.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/json.h"

namespace tavrix::sync {

enum class Phase : uint8_t {
  none,  // before the first run of the process
  // Asked for, not yet begun: the page's own state until the first one
  // arrives; the engine starts at exporting.
  initializing,
  exporting,
  skippedUnchanged,
  uploading,
  importing,
  done,
  error,
};

enum class Pass : uint8_t {
  none,  // before the first run of the process
  date,  // incremental: from the server's last synced day
  full,  // from a date the user gave
  gap,   // up to a date the user gave
  refetch,
  sweep,  // vouchers edited since the last sweep, dated before the last synced day
  receivables,
};

inline constexpr std::array kPhases = {
    Phase::none,      Phase::initializing, Phase::exporting, Phase::skippedUnchanged,
    Phase::uploading, Phase::importing,    Phase::done,      Phase::error,
};
inline constexpr std::array kPasses = {
    Pass::none, Pass::date, Pass::full, Pass::gap, Pass::refetch, Pass::sweep, Pass::receivables,
};

std::string_view nameOf(Phase p);
std::string_view nameOf(Pass p);

// A run's last state is done or error; every other phase is on the way.
constexpr bool isFinal(Phase p) { return p == Phase::done || p == Phase::error; }

void to_json(json& j, Phase p);
void to_json(json& j, Pass p);

}  // namespace tavrix::sync
