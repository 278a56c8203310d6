import { count } from "../../lib/format";
import type { SyncTotals, SyncTransfer } from "../../lib/records";
import { counted } from "./plural";

const dayBookTitles: Record<string, string> = {
  initializing: "Initializing sync…",
  exporting: "Reading vouchers from Tally…",
  uploading: "Uploading to Tavrix…",
  importing: "Importing on the server…",
  "skipped-unchanged": "Nothing changed — skipping…",
};

const receivablesTitles: Record<string, string> = {
  initializing: "Starting receivables check…",
  exporting: "Reading customer balances from Tally…",
  uploading: "Uploading receivables to Tavrix…",
  importing: "Checking receivables…",
  "skipped-unchanged": "Checking receivables…",
};

export function syncingTitle(phase: string, pass: string): string {
  return (pass === "receivables" ? receivablesTitles : dayBookTitles)[phase] ?? "";
}

// The line under the syncing title.
export function syncingLine(pass: string, range: string): string {
  if (pass === "sweep") return "Checking for backdated edits";
  if (pass === "receivables") return "Customer balances and open bills — vouchers are untouched";
  return range;
}

// Width of a progress bar, as a percentage within 0–100.
export function percentOf(done: number, total: number): number {
  return Math.min(100, Math.max(0, (done / Math.max(total, 1)) * 100));
}

export function importProgressLine(processed: number, totalParsed: number): string {
  return `${count(processed)} / ${count(totalParsed)} vouchers`;
}

// Decimal units, as file sizes are shown to people.
export function bytesText(bytes: number): string {
  if (bytes < 1_000_000) return `${Math.max(0, Math.round(bytes / 1000))} KB`;
  if (bytes < 1_000_000_000) return `${(bytes / 1_000_000).toFixed(1)} MB`;
  return `${(bytes / 1_000_000_000).toFixed(2)} GB`;
}

// The live line under the phase while a chunk is read or sent. An upload
// with a known size is shown as a share; without one, as bytes.
export function transferLine(t: SyncTransfer): { text: string; percent: number | null } {
  if (t.stage === "upload" && t.totalBytes > 0) {
    const percent = percentOf(t.bytes, t.totalBytes);
    return { text: `Uploading ${Math.floor(percent)}%`, percent };
  }
  if (t.stage === "upload") return { text: `Uploading… ${bytesText(t.bytes)}`, percent: null };
  return { text: `Reading from Tally… ${bytesText(t.bytes)}`, percent: null };
}

export function syncedTitle(pass: string, tooLarge: readonly string[]): string {
  if (pass === "receivables") return "Receivables checked";
  return tooLarge.length > 0 ? "Synced, with gaps" : "All caught up";
}

export function syncedFigures(t: SyncTotals): string {
  const parts = [`${count(t.created)} new`];
  if (t.updated > 0) parts.push(`${count(t.updated)} updated`);
  if (t.skippedUnchanged > 0) parts.push(`${count(t.skippedUnchanged)} unchanged`);
  if (t.chunksSkipped > 0) parts.push(`${counted(t.chunksSkipped, " period", " periods")} already up to date`);
  return `${parts.join(" · ")}.`;
}

export function missingPartiesLine(skippedNoParty: number): string {
  return `${counted(skippedNoParty, " voucher", " vouchers")} waiting on missing parties — add them in Tavrix, then re-sync the affected dates from Imports.`;
}

export function tooLargeLine(dates: readonly string[]): string {
  const one = dates.length === 1;
  return `${one ? "One date" : `${count(dates.length)} dates`} had too much data to upload in one go and ${one ? "was" : "were"} left out (${dates.join(", ")}). Everything else synced — contact support for these.`;
}

export function pendingBanner(n: number): string {
  return `${counted(n, " export", " exports")} queued offline — they upload on the next sync.`;
}
