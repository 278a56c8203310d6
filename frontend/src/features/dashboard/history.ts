import type { SyncRun } from "../../lib/records";
import { counted } from "./plural";
import { count } from "../../lib/format";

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

// The "Records synced" figure: the newest successful entry that moved any.
export function recordsSynced(entries: readonly HistoryEntry[]): number | undefined {
  return entries.find((e) => e.status === "success" && e.records > 0)?.records;
}

export type LastRunIcon = "error" | "missing-parties" | "success";

export function lastRunIcon(e: HistoryEntry): LastRunIcon {
  if (e.status === "error") return "error";
  return e.run.skippedNoParty > 0 ? "missing-parties" : "success";
}

// The one-line summary of the newest run.
export function lastRunText(e: HistoryEntry): string {
  if (e.status === "error") return e.detail || "Last sync failed";
  if (e.records > 0) {
    const parties = e.run.skippedNoParty > 0 ? ` · ${count(e.run.skippedNoParty)} need a party` : "";
    return `Last sync: ${counted(e.records, " voucher", " vouchers")}${parties}`;
  }
  return e.detail || "Last sync: no changes";
}
