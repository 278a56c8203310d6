import type { HistoryEntry } from "../../lib/history-entries";
import { counted } from "./plural";
import { count } from "../../lib/format";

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
