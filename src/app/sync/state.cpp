/*
 * Turns the progress records into JSON through their own field lists and makes the identifiers
 * that tell runs apart.
 */
#include "app/sync/state.h"

#include <chrono>

#include <fmt/format.h>

#include "base/random.h"

namespace tavrix::sync {

void to_json(json& j, const SyncTotals& t) { j = writeRecord(t); }
void to_json(json& j, const SyncState& s) { j = writeRecord(s); }

std::string newRunID() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  unsigned char b[6];
  if (!randomBytes(b)) {
    // Nanoseconds replace the missing random part, to keep apart two runs that begin within the
    // same second.
    return fmt::format("run-{}", std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  }
  return fmt::format("run-{}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     std::chrono::duration_cast<std::chrono::seconds>(now).count(), b[0], b[1],
                     b[2], b[3], b[4], b[5]);
}

}  // namespace tavrix::sync
