// The App operations the page may call, by name.
//
// Besides the core's operations, the agent's own preferences (stored in
// preferences.json, never in config.json; everything off by default):
//   GetAutoSync() -> {enabled, intervalMinutes, nextRunAt, paused}
//       nextRunAt: RFC 3339, empty while off; paused: why automatic sync
//       cannot run now ("Open a company in Tally to start syncing"), or "".
//   SetAutoSync(enabled: boolean) -> the same record
//   SetAutoSyncInterval(minutes: 15 | 30 | 60 | 120) -> the same record;
//       other values fail with "interval must be 15, 30, 60 or 120 minutes".
//   A failed write of the file fails either setter and changes nothing.
//   GetStartAtLogin() -> boolean
//   SetStartAtLogin(enabled: boolean) -> boolean, the preference now in force:
//       writes or removes the XDG autostart entry
//       ($XDG_CONFIG_HOME/autostart/tavrix-sync-agent.desktop, else under
//       ~/.config) that starts the desktop program with --minimized. Both
//       fail with "start at login is only available in the desktop window"
//       in the web shell; a failed write changes neither file.
//
// Events the core sends the page, each with one JSON payload:
//   "sync:state"         SyncState, after each step of a run, in step order
//   "sync:job-progress"  ImportJob, each snapshot of the import job followed
//   "sync:transfer"      {runId, stage: "export" | "upload", bytes, totalBytes
//                        (the file size when uploading, 0 while exporting),
//                        elapsedMs}: bytes moved so far, at most 4 a second
#pragma once

#include "app/app.h"
#include "bridge/core.h"
#include "bridge/method_table.h"

namespace tavrix::bridge {

// Every bound operation of App, filled once on first use.
const MethodTable<App>& appMethods();

// The Core the shells run: App's table and its start-up hook.
Core appCore(App& app);

}  // namespace tavrix::bridge
