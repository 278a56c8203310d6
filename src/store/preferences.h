// The agent's own preferences that config.json does not know: automatic
// sync and its interval, and start at login. They live in preferences.json
// beside config.json, so config.json keeps its exact form and an agent
// that knows nothing of this file reads its settings unchanged.
#pragma once

#include <string>

#include "base/error.h"

namespace tavrix::store {

// The intervals the user may choose, in minutes.
inline constexpr int kAutoSyncIntervals[] = {15, 30, 60, 120};

struct Preferences {
  bool AutoSync = false;
  int AutoSyncMinutes = 30;
  bool StartAtLogin = false;
};

// True when minutes is one of kAutoSyncIntervals.
bool validAutoSyncMinutes(int minutes);

// Reads preferences.json from folder. A missing file gives the defaults
// (everything off) and writes nothing; an interval that is not one of the
// allowed values reads as the default.
Result<Preferences> LoadPreferences(const std::string& folder);

// Writes the whole file atomically (0600; the folder 0700).
Status SavePreferences(const std::string& folder, const Preferences& prefs);

}  // namespace tavrix::store
