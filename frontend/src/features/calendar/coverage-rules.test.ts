import { describe, expect, it } from "vitest";
import type { DayBookCoverage } from "../../lib/records";
import {
  addDays,
  anchorMonth,
  calendarData,
  canGoNext,
  cellOf,
  findGaps,
  gapText,
  monthGrid,
  monthTitle,
  shiftMonth,
} from "./coverage-rules";

const cells = (...spec: [string, number][]) => spec.map(([date, count]) => ({ date, count }));

function coverage(days: [string, number][] | null, lastSyncDate = "", lastAlterId = 0): DayBookCoverage {
  return {
    days: days ? cells(...days) : null,
    syncState: lastSyncDate ? { lastSyncDate, lastAlterId, lastSyncSuccessfulAt: "", lastError: "" } : null,
    orgCreatedAt: "",
    orgName: "",
    refetchRanges: null,
    receivables: null,
  };
}

describe("gaps inside the synced window", () => {
  it.each([
    {
      name: "two gaps, the last running into the cursor",
      days: cells(["2025-04-01", 3], ["2025-04-02", 1], ["2025-04-05", 7]),
      cursor: "2025-04-07",
      gaps: [
        { from: "2025-04-03", to: "2025-04-04", days: 2 },
        { from: "2025-04-06", to: "2025-04-07", days: 2 },
      ],
    },
    {
      name: "a cell with count 0 is covered",
      days: cells(["2025-04-01", 1], ["2025-04-02", 0], ["2025-04-03", 2]),
      cursor: "2025-04-03",
      gaps: [],
    },
    { name: "no cursor", days: cells(["2025-04-01", 1]), cursor: null, gaps: [] },
    { name: "no cells", days: null, cursor: "2025-04-07", gaps: [] },
    { name: "cursor before the first covered date", days: cells(["2025-04-10", 1]), cursor: "2025-04-01", gaps: [] },
    {
      name: "across a leap day and a financial year's end",
      days: cells(["2024-02-27", 1], ["2024-04-02", 1]),
      cursor: "2024-04-02",
      gaps: [{ from: "2024-02-28", to: "2024-04-01", days: 34 }],
    },
  ])("$name", ({ days, cursor, gaps }) => {
    expect(findGaps(days, cursor)).toEqual(gaps);
  });

  it("adds calendar days over month and year ends", () => {
    expect(addDays("2024-02-28", 1)).toBe("2024-02-29");
    expect(addDays("2023-02-28", 1)).toBe("2023-03-01");
    expect(addDays("2025-03-31", 1)).toBe("2025-04-01");
    expect(addDays("2024-12-31", 1)).toBe("2025-01-01");
  });
});

describe("month shown and its grid", () => {
  it.each([
    // 1 June 2025 is a Sunday: six places before it.
    [{ year: 2025, month: 6 }, 6, 30],
    // 1 September 2025 is a Monday.
    [{ year: 2025, month: 9 }, 0, 30],
    [{ year: 2024, month: 2 }, 3, 29],
    [{ year: 2025, month: 2 }, 5, 28],
  ])("%j starts after %d places and has %d days", (month, blanks, length) => {
    const grid = monthGrid(month);
    expect(grid.blanks).toBe(blanks);
    expect(grid.dates).toHaveLength(length);
    expect(grid.dates[0]).toBe(`${month.year}-${String(month.month).padStart(2, "0")}-01`);
  });

  it("anchors on the cursor's month, else today's as of UTC, and never goes past it", () => {
    expect(anchorMonth("2025-03-14", new Date("2026-01-01T00:00:00Z"))).toEqual({ year: 2025, month: 3 });
    expect(anchorMonth(null, new Date("2026-01-01T02:00:00+05:30"))).toEqual({ year: 2025, month: 12 });
    expect(shiftMonth({ year: 2025, month: 3 }, -3)).toEqual({ year: 2024, month: 12 });
    expect(shiftMonth({ year: 2025, month: 1 }, -13)).toEqual({ year: 2023, month: 12 });
    expect(canGoNext(0)).toBe(false);
    expect(canGoNext(-1)).toBe(true);
  });
});

describe("day cells", () => {
  const data = calendarData(
    coverage(
      [
        ["2025-04-01", 3],
        ["2025-04-02", 0],
        ["2025-04-05", 12],
        ["2025-04-06", 50],
        ["2025-04-07", 1],
        ["2025-04-09", 4],
      ],
      "2025-04-07",
      812,
    ),
  );
  it.each([
    ["2025-04-01", "light", false, "1 Apr 2025 — 3 vouchers"],
    ["2025-04-02", "muted", false, "2 Apr 2025 — none"],
    ["2025-04-03", "gap", false, "3 Apr 2025 — no vouchers (inside synced window)"],
    ["2025-04-05", "medium", false, "5 Apr 2025 — 12 vouchers"],
    ["2025-04-06", "strong", false, "6 Apr 2025 — 50 vouchers"],
    ["2025-04-07", "light", false, "7 Apr 2025 — 1 voucher"],
    // After the cursor: muted though it has vouchers.
    ["2025-04-09", "muted", true, "9 Apr 2025 — 4 vouchers"],
    ["2025-03-31", "muted", true, "31 Mar 2025 — none"],
  ])("%s is %s", (date, tone, outside, title) => {
    const cell = cellOf(date, data);
    expect(cell.tone).toBe(tone);
    expect(cell.outside).toBe(outside);
    expect(cell.title).toBe(title);
    expect(cell.cursor).toBe(date === "2025-04-07");
  });

  it("draws everything muted and outside for a company with no coverage at all", () => {
    const none = calendarData(undefined);
    expect(none.gaps).toEqual([]);
    const cell = cellOf("2025-04-01", none);
    expect(cell).toMatchObject({ tone: "muted", outside: true, cursor: false });
  });

  it("heads the month with its total in Indian grouping", () => {
    const big = calendarData(
      coverage(
        [
          ["2025-04-01", 150000],
          ["2025-04-30", 2345],
          ["2025-05-01", 9],
        ],
        "2025-05-01",
      ),
    );
    expect(monthTitle({ year: 2025, month: 4 }, big.counts)).toEqual({
      heading: "April 2025",
      total: "1,52,345 vouchers",
    });
    expect(monthTitle({ year: 2025, month: 3 }, big.counts)).toEqual({ heading: "March 2025", total: "" });
  });

  it("names a gap by one date or both", () => {
    expect(gapText({ from: "2025-04-03", to: "2025-04-03", days: 1 })).toBe("3 Apr 2025");
    expect(gapText({ from: "2025-04-03", to: "2025-04-04", days: 2 })).toBe("3 Apr 2025 – 4 Apr 2025");
  });
});
