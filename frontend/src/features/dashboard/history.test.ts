import { describe, expect, it } from "vitest";
import type { SyncRun } from "../../lib/records";
import { historyEntries } from "../../lib/history-entries";
import { lastRunIcon, lastRunText, recordsSynced } from "./history";

let nextId = 1;
const run = (change: Partial<SyncRun>): SyncRun => ({
  id: nextId++,
  orgId: "org",
  companyId: "c1",
  pass: "date",
  fromDate: "2025-04-01",
  toDate: "2025-04-30",
  status: "done",
  jobId: "job-1",
  created: 0,
  updated: 0,
  skippedNoParty: 0,
  skippedUnchanged: 0,
  error: "",
  startedAt: "2025-05-01T10:00:00Z",
  finishedAt: "2025-05-01T10:02:00Z",
  ...change,
});

describe("history entries", () => {
  it("keeps finished runs in order and describes each", () => {
    const runs = [
      run({ id: 9, status: "running", finishedAt: null }),
      run({ id: 8, status: "error", error: "export failed", jobId: "", finishedAt: null }),
      run({ id: 7, status: "split" }),
      run({ id: 6, status: "skipped", pass: "sweep", fromDate: "" }),
      run({ id: 5, status: "skipped", fromDate: "2025-04-07" }),
      run({ id: 4, created: 3, updated: 2 }),
    ];
    expect(historyEntries(runs).map(({ run: _, ...e }) => e)).toEqual([
      {
        id: "8",
        finishedAt: "2025-05-01T10:00:00Z",
        records: 0,
        status: "error",
        detail: "export failed",
        localOnly: true,
      },
      {
        id: "6",
        finishedAt: "2025-05-01T10:02:00Z",
        records: 0,
        status: "success",
        detail: "Backdated check — no changes",
        localOnly: false,
      },
      {
        id: "5",
        finishedAt: "2025-05-01T10:02:00Z",
        records: 0,
        status: "success",
        detail: "2025-04-07 — no changes",
        localOnly: false,
      },
      {
        id: "4",
        finishedAt: "2025-05-01T10:02:00Z",
        records: 5,
        status: "success",
        detail: undefined,
        localOnly: false,
      },
    ]);
  });

  it("treats no history as empty", () => {
    expect(historyEntries(null)).toEqual([]);
  });

  it("takes the records figure from the newest success that moved any", () => {
    const entries = historyEntries([
      run({ status: "error", created: 50 }),
      run({ status: "skipped" }),
      run({ created: 7, updated: 1 }),
      run({ created: 99 }),
    ]);
    expect(recordsSynced(entries)).toBe(8);
    expect(recordsSynced(historyEntries([run({ status: "error", created: 4 })]))).toBeUndefined();
  });

  it.each<[string, Partial<SyncRun>, string, string]>([
    ["failed with a reason", { status: "error", error: "server away" }, "error", "server away"],
    ["failed without one", { status: "error" }, "error", "Last sync failed"],
    ["one voucher", { created: 1 }, "success", "Last sync: 1 voucher"],
    [
      "vouchers waiting on parties",
      { created: 10, updated: 2, skippedNoParty: 3 },
      "missing-parties",
      "Last sync: 12 vouchers · 3 need a party",
    ],
    ["nothing new, skipped range", { status: "skipped", fromDate: "2025-04-07" }, "success", "2025-04-07 — no changes"],
    ["nothing new", {}, "success", "Last sync: no changes"],
  ])("last run line: %s", (_, change, icon, text) => {
    const [e] = historyEntries([run(change)]);
    expect(lastRunIcon(e)).toBe(icon);
    expect(lastRunText(e)).toBe(text);
  });
});
