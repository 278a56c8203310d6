// What a run tells whoever watches it, as it happens: each state, the
// bytes of a transfer and the progress of an import job. The page hears
// them as events (the bridge writes their JSON); --sync-once and
// automatic sync read them as they are.
#pragma once

#include "app/sync/state.h"
#include "app/sync/transfer.h"
#include "cloudapi/import_types.h"

namespace tavrix::sync {

// Called on the run's thread, one call after another, so states arrive in
// step order.
class RunEvents {
 public:
  virtual ~RunEvents() = default;
  virtual void state(const SyncState& s) = 0;
  virtual void transfer(const Transfer& t) = 0;
  virtual void jobProgress(const cloudapi::ImportJob& job) = 0;
};

}  // namespace tavrix::sync
