import { describe, expect, it } from "vitest";
import type { SyncPass, SyncPhase, SyncState, SyncTransfer } from "./records";
import type { TallyStatus } from "./tally-status";
import {
  cardKey,
  coverageCursor,
  displayState,
  initializingRecord,
  passOfStart,
  rangeText,
  type CoverageCursor,
  type DisplayState,
} from "./display-state";

const state = (change: Partial<SyncState>): SyncState => ({
  ...initializingRecord("date", "2025-04-01", "2025-04-30"),
  runId: "run-1",
  ...change,
});

describe("display state", () => {
  it.each<[string, TallyStatus, SyncState | null, Partial<DisplayState>]>([
    ["Tally not answered yet, even mid-run", "checking", state({ phase: "exporting" }), { kind: "checking" }],
    ["no record", "connected", null, { kind: "ready" }],
    ["record with no phase", "connected", state({ phase: "" }), { kind: "ready" }],
    [
      "initializing",
      "connected",
      state({}),
      { kind: "syncing", phase: "initializing", range: "2025-04-01 → 2025-04-30" },
    ],
    ["skipped-unchanged still syncing", "connected", state({ phase: "skipped-unchanged" }), { kind: "syncing" }],
    [
      "error without detail",
      "connected",
      state({ phase: "error" }),
      { kind: "error", detail: "Sync failed", queued: false },
    ],
    [
      "queued error",
      "connected",
      state({ phase: "error", detail: "server away", queued: true }),
      { kind: "error", detail: "server away", queued: true },
    ],
    [
      "done with null tooLarge",
      "connected",
      state({ phase: "done", pass: "sweep" }),
      { kind: "synced", pass: "sweep", tooLarge: [] },
    ],
    [
      "Tally unreachable outranks a running sync",
      "unreachable",
      state({ phase: "uploading" }),
      { kind: "blocked", reason: "tally_unreachable", detail: "refused" },
    ],
    [
      "no company outranks an outcome",
      "no_company",
      state({ phase: "done" }),
      { kind: "blocked", reason: "no_company" },
    ],
  ])("%s", (_, tally, record, shown) => {
    expect(displayState(tally, "refused", record)).toMatchObject(shown);
  });

  const transfer = (stage: "export" | "upload", runId = "run-1"): SyncTransfer => ({
    runId,
    stage,
    bytes: 10,
    totalBytes: 0,
    elapsedMs: 300,
  });

  it.each<[string, SyncPhase, SyncTransfer, boolean]>([
    ["export bytes while exporting", "exporting", transfer("export"), true],
    ["upload bytes while uploading", "uploading", transfer("upload"), true],
    ["export bytes once uploading began", "uploading", transfer("export"), false],
    ["upload bytes of the last chunk while importing", "importing", transfer("upload"), false],
    ["another run's bytes", "exporting", transfer("export", "run-0"), false],
  ])("transfer line: %s", (_, phase, t, shown) => {
    const d = displayState("connected", "", state({ phase }), null, t);
    expect(d.kind === "syncing" && d.transfer).toBe(shown ? t : null);
  });

  it("shows import progress only while importing the job it belongs to", () => {
    const progress = { jobId: "job-2", processed: 5, totalParsed: 9 };
    const of = (change: Partial<SyncState>) => {
      const d = displayState("connected", "", state(change), progress);
      return d.kind === "syncing" ? d.progress : undefined;
    };
    expect(of({ phase: "importing", jobId: "job-2" })).toBe(progress);
    expect(of({ phase: "importing", jobId: "job-3" })).toBeNull();
    expect(of({ phase: "uploading", jobId: "job-2" })).toBeNull();
  });
});

describe("range text", () => {
  it.each<[SyncPass, string, string, string]>([
    ["sweep", "", "2025-04-30", "backdated edits"],
    ["sweep", "2025-04-01", "2025-04-30", "backdated edits"],
    ["date", "2025-04-01", "2025-04-30", "2025-04-01 → 2025-04-30"],
    ["gap", "2025-04-07", "2025-04-07", "2025-04-07"],
    ["date", "", "", ""],
    ["full", "", "2025-04-30", ""],
  ])("pass %s from %j to %j reads %j", (pass, fromDate, toDate, text) => {
    expect(rangeText({ pass, fromDate, toDate })).toBe(text);
  });
});

describe("card key", () => {
  const blocked = (reason: "no_company" | "tally_unreachable"): DisplayState => ({
    kind: "blocked",
    reason,
    detail: "",
  });
  it.each<[DisplayState, CoverageCursor, string]>([
    [{ kind: "checking" }, "steady", "checking"],
    [{ kind: "ready" }, "loading", "checking"],
    [{ kind: "ready" }, "steady", "ready"],
    [{ kind: "ready" }, "first-sync", "first_sync"],
    [{ kind: "error", detail: "x", queued: false }, "first-sync", "error"],
    [displayState("connected", "", state({ phase: "done" })), "loading", "synced"],
    [displayState("connected", "", state({ phase: "importing" })), "loading", "syncing"],
    [blocked("no_company"), "steady", "no_company"],
    [blocked("tally_unreachable"), "steady", "unreachable"],
  ])("%o with cursor %s", (d, cursor, key) => {
    expect(cardKey(d, cursor)).toBe(key);
  });

  it.each([
    [{ answered: true, lastSyncDate: "2025-04-30", failed: false, companyError: false }, "steady"],
    [{ answered: true, lastSyncDate: "", failed: false, companyError: false }, "first-sync"],
    [{ answered: true, lastSyncDate: undefined, failed: true, companyError: false }, "first-sync"],
    [{ answered: false, lastSyncDate: undefined, failed: true, companyError: false }, "steady"],
    [{ answered: false, lastSyncDate: undefined, failed: false, companyError: true }, "steady"],
    [{ answered: false, lastSyncDate: undefined, failed: false, companyError: false }, "loading"],
  ])("coverage %o gives cursor %s", (c, cursor) => {
    expect(coverageCursor(c)).toBe(cursor);
  });
});

describe("starting a run", () => {
  it.each([
    [undefined, undefined, "date"],
    ["2025-04-01", undefined, "full"],
    ["2025-04-01", "2025-04-07", "gap"],
  ])("from %s to %s shows pass %s", (from, to, pass) => {
    expect(passOfStart(from, to)).toBe(pass);
  });
});
