import { describe, expect, it } from "vitest";
import type { SyncTotals } from "../../lib/records";
import { zeroTotals } from "../../lib/display-state";
import {
  importProgressLine,
  missingPartiesLine,
  pendingBanner,
  percentOf,
  syncedFigures,
  syncedTitle,
  syncingLine,
  syncingTitle,
  tooLargeLine,
  transferLine,
} from "./sync-texts";

describe("syncing texts", () => {
  it.each([
    ["initializing", "date", "Initializing sync…"],
    ["initializing", "receivables", "Starting receivables check…"],
    ["exporting", "sweep", "Reading vouchers from Tally…"],
    ["exporting", "receivables", "Reading customer balances from Tally…"],
    ["uploading", "refetch", "Uploading to Tavrix…"],
    ["uploading", "receivables", "Uploading receivables to Tavrix…"],
    ["importing", "gap", "Importing on the server…"],
    ["importing", "receivables", "Checking receivables…"],
    ["skipped-unchanged", "full", "Nothing changed — skipping…"],
    ["skipped-unchanged", "receivables", "Checking receivables…"],
  ])("%s in pass %s", (phase, pass, title) => {
    expect(syncingTitle(phase, pass)).toBe(title);
  });

  it("says what is being read under the title", () => {
    expect(syncingLine("sweep", "backdated edits")).toBe("Checking for backdated edits");
    expect(syncingLine("receivables", "")).toBe("Customer balances and open bills — vouchers are untouched");
    expect(syncingLine("date", "2025-04-01 → 2025-04-30")).toBe("2025-04-01 → 2025-04-30");
  });

  it.each([
    [0, 0, 0],
    [5, 0, 100],
    [1, 4, 25],
    [9, 4, 100],
    [-1, 4, 0],
  ])("bar for %d of %d is %d%%", (done, total, percent) => {
    expect(percentOf(done, total)).toBe(percent);
  });

  it("counts import progress in vouchers", () => {
    expect(importProgressLine(40, 120)).toBe("40 / 120 vouchers");
  });

  it.each([
    [{ stage: "export", bytes: 48_213_000, totalBytes: 0 }, "Reading from Tally… 48.2 MB", null],
    [{ stage: "export", bytes: 820_400, totalBytes: 0 }, "Reading from Tally… 820 KB", null],
    [{ stage: "export", bytes: 2_345_000_000, totalBytes: 0 }, "Reading from Tally… 2.35 GB", null],
    [{ stage: "upload", bytes: 6_300, totalBytes: 10_000 }, "Uploading 63%", 63],
    [{ stage: "upload", bytes: 9_999, totalBytes: 10_000 }, "Uploading 99%", 99.99],
    [{ stage: "upload", bytes: 1_500_000, totalBytes: 0 }, "Uploading… 1.5 MB", null],
  ] as const)("transfer %o reads %j", (t, text, percent) => {
    expect(transferLine({ runId: "r", elapsedMs: 0, ...t })).toEqual({ text, percent });
  });
});

describe("synced texts", () => {
  const totals = (change: Partial<SyncTotals>) => ({ ...zeroTotals, ...change });
  it.each([
    [totals({}), "0 new."],
    [
      totals({ created: 12, updated: 3, skippedUnchanged: 40, chunksSkipped: 1 }),
      "12 new · 3 updated · 40 unchanged · 1 period already up to date.",
    ],
    [
      totals({ created: 1, chunksSkipped: 2, skippedNoParty: 5, chunksUploaded: 3 }),
      "1 new · 2 periods already up to date.",
    ],
  ])("figures of %o", (t, text) => {
    expect(syncedFigures(t)).toBe(text);
  });

  it("titles by pass and gaps", () => {
    expect(syncedTitle("date", [])).toBe("All caught up");
    expect(syncedTitle("sweep", ["2025-04-07"])).toBe("Synced, with gaps");
    expect(syncedTitle("receivables", ["2025-04-07"])).toBe("Receivables checked");
  });

  it("words one too-large date and several", () => {
    expect(tooLargeLine(["2025-04-07"])).toBe(
      "One date had too much data to upload in one go and was left out (2025-04-07). Everything else synced — contact support for these.",
    );
    expect(tooLargeLine(["2025-04-07", "2025-04-09 → 2025-04-10"])).toBe(
      "2 dates had too much data to upload in one go and were left out (2025-04-07, 2025-04-09 → 2025-04-10). Everything else synced — contact support for these.",
    );
  });

  it("words missing parties for one voucher and several", () => {
    expect(missingPartiesLine(1)).toBe(
      "1 voucher waiting on missing parties — add them in Tavrix, then re-sync the affected dates from Imports.",
    );
    expect(missingPartiesLine(7)).toMatch(/^7 vouchers waiting on missing parties/);
  });

  it("counts queued exports", () => {
    expect(pendingBanner(1)).toBe("1 export queued offline — they upload on the next sync.");
    expect(pendingBanner(3)).toBe("3 exports queued offline — they upload on the next sync.");
  });
});
