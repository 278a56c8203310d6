// Whether a run that ended deserves a desktop notification, and its text.
// The shell decides nothing: it reports whether the window was in front
// and shows what this returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/sync/state.h"

namespace tavrix {

// Who started a run: the user from the page, automatic sync, or the
// background retry of the upload queue.
enum class RunOrigin : uint8_t { user, automatic, retry };

struct RunEnd {
  sync::SyncState state;  // the run's final state
  RunOrigin origin = RunOrigin::user;
};

inline constexpr const char* kNoticeTitle = "Tavrix Sync Agent";

// One plain sentence saying what went wrong and what to do, or nothing.
// A run the user started while the window was in front needs none: they
// saw it end. Otherwise, first match: uploads left queued because the
// server was away, any other error (not a cancellation), then vouchers
// skipped for a missing party (a new flag in Imports). The queue's own retries say nothing: the run
// that queued the uploads already did.
std::optional<std::string> runNotice(const RunEnd& end, bool windowInFront);

}  // namespace tavrix
