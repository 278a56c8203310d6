/*
 * Keeps the autostart entry in step with the saved preference, which it reads and writes through
 * Session. An empty command ends each public call before the entry is touched. set() changes the
 * entry inside Session's preference update, so two callers cannot interleave their entry and file
 * changes.
 */
#include "app/start_at_login.h"

#include "applog/log.h"

namespace tavrix {

namespace {

constexpr const char* kAutostartId = "tavrix-sync-agent";
constexpr const char* kNotOffered = "start at login is only available in the desktop window";

}  // namespace

StartAtLogin::StartAtLogin(Session& session, std::vector<std::string> command)
    : session_(session), command_(std::move(command)) {}

AutostartEntry StartAtLogin::entry() const {
  return {kAutostartId, "Tavrix Sync Agent", "Syncs Tally data to Tavrix.", command_};
}

void StartAtLogin::refresh() {
  if (!session_.preferences().StartAtLogin || command_.empty()) return;
  if (auto st = writeAutostart(entry()); !st)
    applog::logf("startup: refresh autostart entry: {}", st.error());
}

Result<bool> StartAtLogin::get() {
  if (command_.empty()) return fail(kNotOffered);
  return session_.preferences().StartAtLogin;
}

Result<bool> StartAtLogin::set(bool enabled) {
  if (command_.empty()) return fail(kNotOffered);
  AutostartEntry e = entry();
  auto apply = [&e](bool on) { return on ? writeAutostart(e) : removeAutostart(e.id); };
  auto saved = session_.changePreferences(
      [&](store::Preferences& p) -> Status {
        // A failed write or removal returns here, before the preference is changed, so nothing is
        // saved.
        if (auto st = apply(enabled); !st) return st;
        p.StartAtLogin = enabled;
        return {};
      },
      [&](const store::Preferences& kept) {
        // kept is the preference still in force: when switching on from off cannot be saved, this
        // removes the entry just written.
        if (auto undo = apply(kept.StartAtLogin); !undo)
          applog::logf("start at login: put back the autostart entry: {}", undo.error());
      });
  if (!saved) return fail(saved.error());
  return enabled;
}

}  // namespace tavrix
