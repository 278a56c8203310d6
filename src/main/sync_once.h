// tavrix-sync-agent-web --sync-once: one ordinary Day Book run with the
// stored session and settings, no page, for servers and scheduled jobs.
#pragma once

namespace tavrix {

// Exit statuses of the one-shot run.
inline constexpr int kSyncOnceDone = 0;
inline constexpr int kSyncOnceFailed = 1;       // the run ended "error" or was cancelled
inline constexpr int kSyncOnceCannotStart = 2;  // the reason is one sentence on stderr

// Runs the whole process: progress on standard output (a redrawn line with
// a bar on a terminal, one line per step otherwise), a summary at the end.
// SIGINT or SIGTERM cancels the run; a second one ends the process at once.
int runSyncOnce();

}  // namespace tavrix
