// Start at login: the preference in preferences.json and the autostart
// entry it stands for. The entry is changed first and put back when the
// preference cannot be written, so the two never disagree for long.
#include "app/app.h"
#include "applog/log.h"

namespace tavrix {

namespace {

constexpr const char* kAutostartId = "tavrix-sync-agent";

}  // namespace

AutostartEntry App::autostartEntry() const {
  return {kAutostartId, "Tavrix Sync Agent", "Syncs Tally data to Tavrix.", startAtLoginCommand};
}

Result<bool> App::GetStartAtLogin() {
  if (startAtLoginCommand.empty())
    return fail("start at login is only available in the desktop window");
  return preferences().StartAtLogin;
}

Result<bool> App::SetStartAtLogin(bool enabled) {
  if (startAtLoginCommand.empty())
    return fail("start at login is only available in the desktop window");
  std::lock_guard lock(mu);
  if (auto st = requireStarted(); !st) return fail(st.error());
  AutostartEntry entry = autostartEntry();
  auto apply = [&entry](bool on) { return on ? writeAutostart(entry) : removeAutostart(entry.id); };
  if (auto st = apply(enabled); !st) return fail(st.error());
  store::Preferences next = prefs;
  next.StartAtLogin = enabled;
  if (auto st = store::SavePreferences(configDir, next); !st) {
    if (auto undo = apply(prefs.StartAtLogin); !undo)
      applog::logf("start at login: put back the autostart entry: {}", undo.error());
    return fail(st.error());
  }
  prefs = next;
  return enabled;
}

}  // namespace tavrix
