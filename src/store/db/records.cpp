/*
 * Gives run outcomes the names stored in sync_runs and passes both row types to writeRecord for
 * their JSON.
 */
#include "store/db/records.h"

namespace tavrix::store {

std::string_view nameOf(RowOutcome o) {
  // Stored rows hold these names, so changing one leaves older rows with the former text.
  switch (o) {
    case RowOutcome::running: return "running";
    case RowOutcome::done: return "done";
    case RowOutcome::skipped: return "skipped";
    case RowOutcome::queued: return "queued";
    case RowOutcome::split: return "split";
    case RowOutcome::error: return "error";
  }
  return "";
}

void to_json(json& j, const SyncRun& r) { j = writeRecord(r); }
void to_json(json& j, const PendingUpload& p) { j = writeRecord(p); }

}  // namespace tavrix::store
