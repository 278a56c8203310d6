import type { ReceivablesResult, SyncPass, SyncState, SyncTotals, SyncTransfer } from "./records";
import type { TallyStatus } from "./tally-status";

// Import job progress of the run being followed.
export interface Progress {
  jobId: string;
  processed: number;
  totalParsed: number;
}

export type DisplayState =
  | { kind: "checking" }
  | {
      kind: "syncing";
      phase: string;
      pass: string;
      range: string;
      progress: Progress | null;
      transfer: SyncTransfer | null;
    }
  | { kind: "error"; detail: string; queued: boolean }
  | {
      kind: "synced";
      pass: string;
      totals: SyncTotals;
      tooLarge: string[];
      receivables: ReceivablesResult | undefined;
    }
  | { kind: "ready" }
  | { kind: "blocked"; reason: "no_company" | "tally_unreachable"; detail: string };

const runningPhases = new Set(["initializing", "exporting", "uploading", "importing", "skipped-unchanged"]);

// What a range of the record reads as; the dates stay ISO.
export function rangeText(s: Pick<SyncState, "pass" | "fromDate" | "toDate">): string {
  if (s.pass === "sweep") return "backdated edits";
  if (!s.fromDate) return "";
  return s.fromDate === s.toDate ? s.fromDate : `${s.fromDate} → ${s.toDate}`;
}

// The transfer line belongs to the stage the run is in, and to this run.
function liveTransfer(record: SyncState, transfer: SyncTransfer | null): SyncTransfer | null {
  if (!transfer || (record.runId && transfer.runId !== record.runId)) return null;
  if (record.phase === "exporting" && transfer.stage === "export") return transfer;
  if (record.phase === "uploading" && transfer.stage === "upload") return transfer;
  return null;
}

// Progress shows while importing, and only for the job being imported.
function liveProgress(record: SyncState, progress: Progress | null): Progress | null {
  if (record.phase !== "importing" || !progress) return null;
  return !record.jobId || progress.jobId === record.jobId ? progress : null;
}

// What the card shows. The Tally status outranks the sync record: while
// Tally does not answer, a running sync shows as blocked.
export function displayState(
  tally: TallyStatus,
  tallyDetail: string,
  record: SyncState | null,
  progress: Progress | null = null,
  transfer: SyncTransfer | null = null,
): DisplayState {
  if (tally === "checking") return { kind: "checking" };
  if (tally === "no_company") return { kind: "blocked", reason: "no_company", detail: tallyDetail };
  if (tally !== "connected") return { kind: "blocked", reason: "tally_unreachable", detail: tallyDetail };
  if (!record) return { kind: "ready" };
  if (runningPhases.has(record.phase)) {
    return {
      kind: "syncing",
      phase: record.phase,
      pass: record.pass,
      range: rangeText(record),
      progress: liveProgress(record, progress),
      transfer: liveTransfer(record, transfer),
    };
  }
  if (record.phase === "error") return { kind: "error", detail: record.detail || "Sync failed", queued: record.queued };
  if (record.phase === "done") {
    return {
      kind: "synced",
      pass: record.pass,
      totals: record.totals,
      tooLarge: record.tooLarge ?? [],
      receivables: record.receivables,
    };
  }
  return { kind: "ready" };
}

export type CoverageCursor = "loading" | "first-sync" | "steady";

// Where the company's coverage stands for choosing the resting card.
export function coverageCursor(c: {
  answered: boolean;
  lastSyncDate: string | undefined;
  failed: boolean;
  companyError: boolean;
}): CoverageCursor {
  if (c.answered) return c.lastSyncDate ? "steady" : "first-sync";
  if (c.failed || c.companyError) return "steady";
  return "loading";
}

export type CardKey =
  "checking" | "unreachable" | "no_company" | "first_sync" | "ready" | "syncing" | "synced" | "error";

export function cardKey(d: DisplayState, cursor: CoverageCursor): CardKey {
  switch (d.kind) {
    case "checking":
      return "checking";
    case "ready":
      return cursor === "loading" ? "checking" : cursor === "steady" ? "ready" : "first_sync";
    case "blocked":
      return d.reason === "no_company" ? "no_company" : "unreachable";
    default:
      return d.kind;
  }
}

export const zeroTotals: SyncTotals = {
  created: 0,
  updated: 0,
  skippedNoParty: 0,
  skippedUnchanged: 0,
  chunksUploaded: 0,
  chunksSkipped: 0,
  chunksQueued: 0,
  chunksTooLarge: 0,
};

// The record the page holds between the user's action and the engine's
// first event.
export function initializingRecord(pass: SyncPass, fromDate = "", toDate = ""): SyncState {
  return {
    phase: "initializing",
    pass,
    fromDate,
    toDate,
    jobId: "",
    detail: "",
    runId: "",
    orgName: "",
    queued: false,
    sweepSkipped: false,
    tooLarge: null,
    totals: zeroTotals,
  };
}

// A start that failed in the page or at the core.
export function failedStartRecord(pass: SyncPass, detail: string): SyncState {
  return { ...initializingRecord(pass), phase: "error", detail };
}

// The pass a Day Book start shows before the engine speaks.
export function passOfStart(fromDate?: string, toDate?: string): SyncPass {
  if (fromDate && toDate) return "gap";
  if (fromDate) return "full";
  return "date";
}
