// What one run carries from step to step. Private to the engine.
#pragma once

#include <memory>
#include <string>

#include "app/sync/engine.h"

namespace tavrix::sync {

struct Engine::Run {
  Context ctx;  // the run's own cancellation
  std::string orgID;
  std::string runID;
  std::shared_ptr<cloudapi::Client> cloud;
  SyncTotals totals;
  SyncState state;
  std::string companyID;
  bool wantsReceivables = false;  // decides the aborted report of a failed run
};

}  // namespace tavrix::sync
