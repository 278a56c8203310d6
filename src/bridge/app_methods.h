// The App operations the page may call, by name.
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
