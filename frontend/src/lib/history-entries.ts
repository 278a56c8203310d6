import type { SyncRun } from "./records";

export interface HistoryEntry {
  id: string;
  finishedAt: string;
  records: number;
  status: "success" | "error";
  detail: string | undefined;
  localOnly: boolean;
  run: SyncRun;
}

function detailOf(run: SyncRun): string | undefined {
  if (run.status === "error") return run.error;
  if (run.status === "skipped") return `${run.pass === "sweep" ? "Backdated check" : run.fromDate} — no changes`;
  return undefined;
}

// Finished runs, newest first as received; running rows and the halves of
// a split are left out.
export function historyEntries(runs: readonly SyncRun[] | null | undefined): HistoryEntry[] {
  return (runs ?? [])
    .filter((r) => r.status !== "running" && r.status !== "split")
    .map((run) => ({
      id: String(run.id),
      finishedAt: run.finishedAt ?? run.startedAt,
      records: run.created + run.updated,
      status: run.status === "error" ? "error" : "success",
      detail: detailOf(run),
      localOnly: !run.jobId,
      run,
    }));
}
