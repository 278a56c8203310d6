// Follows the core's sync events for the sync store: hands each payload to
// it and, when a run ends, re-reads what the run changed.
import type { QueryClient } from "@tanstack/react-query";
import { onEvent } from "./bridge";
import { rereadAfterRun } from "./queries";
import type { ImportJob, SyncState, SyncTransfer } from "./records";

export interface SyncEventHandlers {
  state(s: SyncState): void;
  jobProgress(job: ImportJob): void;
  transfer(t: SyncTransfer): void;
}

export function runEnded(s: Pick<SyncState, "phase">): boolean {
  return s.phase === "done" || s.phase === "error";
}

// Returns the function that ends all three subscriptions.
export function followSyncEvents(qc: QueryClient, h: SyncEventHandlers): () => void {
  const offs = [
    onEvent("sync:state", (s) => {
      h.state(s);
      if (runEnded(s)) void rereadAfterRun(qc);
    }),
    onEvent("sync:job-progress", (job) => h.jobProgress(job)),
    onEvent("sync:transfer", (t) => h.transfer(t)),
  ];
  return () => offs.forEach((off) => off());
}
