// The update check the page asks for: the release manifest against this
// build, and whether the user already dismissed the version offered.
#pragma once

#include "app/services/session.h"
#include "updater/updater.h"

namespace tavrix {

// Never fails: a manifest that cannot be had is "unknown" (and logged).
updater::Status checkForUpdate(Session& session);

}  // namespace tavrix
