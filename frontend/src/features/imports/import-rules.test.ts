import { describe, expect, it } from "vitest";
import type { ImportJob, SyncRun } from "../../lib/records";
import {
  activeLine,
  breakdown,
  buildRows,
  chips,
  dayLabel,
  displayName,
  filterRows,
  groupLine,
  groupStartsOpen,
  groupTitle,
  headline,
  initialTab,
  jobLine,
  jobPeriod,
  localLine,
  localTitle,
  matchParties,
  progressPercent,
  rangeText,
  resyncRange,
  rowCounts,
  sections,
  firstEntries,
  showsResync,
  type LocalRun,
} from "./import-rules";

function job(over: Partial<ImportJob> = {}): ImportJob {
  return {
    id: "j1",
    tallyCompanyId: "c1",
    fileName: "daybook-2025-04-01-2025-04-30.xml",
    status: "done",
    totalParsed: 10,
    processed: 10,
    created: 10,
    updated: 0,
    skippedNoParty: 0,
    skippedUnchanged: 0,
    skippedOtherTypes: 0,
    error: "",
    flagged: false,
    source: "agent",
    syncRunId: "",
    summary: null,
    createdAt: "2025-05-10T10:00:00Z",
    updatedAt: "2025-05-10T10:00:00Z",
    ...over,
  };
}

function local(status: string, finishedAt: string, over: Partial<SyncRun> = {}): LocalRun {
  return {
    finishedAt,
    run: {
      id: 1,
      orgId: "o",
      companyId: "c1",
      pass: "date",
      fromDate: "2025-05-01",
      toDate: "2025-05-09",
      status,
      jobId: "",
      created: 0,
      updated: 0,
      skippedNoParty: 0,
      skippedUnchanged: 0,
      error: "",
      startedAt: finishedAt,
      finishedAt,
      ...over,
    },
  };
}

const summary = (from: string, to: string, noParty?: [string, string]) => ({
  byType: {},
  dateRange: { from, to },
  noPartyDateRange: { from: noParty?.[0] ?? "", to: noParty?.[1] ?? "" },
  cancelledSkipped: 0,
  missingParties: null,
});

describe("names and texts", () => {
  it.each([
    ["2025-04-05", "2025-04-05", "5 Apr 2025"],
    ["2025-04-01", "2025-04-30", "1 – 30 Apr 2025"],
    ["2025-03-28", "2025-04-04", "28 Mar – 4 Apr 2025"],
    ["2024-12-28", "2025-01-04", "28 Dec 2024 – 4 Jan 2025"],
    ["sweep", "2025-04-04", "sweep – 2025-04-04"],
    ["x", "x", "x"],
  ])("range %s to %s reads %j", (a, b, text) => {
    expect(rangeText(a, b)).toBe(text);
  });

  it.each([
    ["daybook-2025-04-01-2025-04-30.xml", "Day book · 1 – 30 Apr 2025"],
    ["daybook-sweep-2025-04-30.xml", "daybook-sweep-2025-04-30.xml"],
    ["ledger upload.xml", "ledger upload.xml"],
  ])("%s shows as %j", (fileName, name) => {
    expect(displayName({ fileName })).toBe(name);
  });

  it("gives the period, local titles and lines", () => {
    expect(jobPeriod(job())).toBe("—");
    expect(jobPeriod(job({ summary: summary("2025-04-01", "2025-04-01") }))).toBe("1 Apr 2025");
    expect(jobPeriod(job({ summary: summary("2025-04-01", "2025-04-30") }))).toBe("1 Apr 2025 – 30 Apr 2025");
    expect(localTitle(local("skipped", "").run)).toBe("Tally sync · 1 – 9 May 2025");
    expect(localTitle(local("skipped", "", { pass: "sweep", fromDate: "" }).run)).toBe("Backdated-edit check");
    expect(localTitle(local("skipped", "", { fromDate: "" }).run)).toBe("Tally sync");
    expect(localLine(local("queued", "").run)).toBe("Queued offline — uploads on the next sync");
    expect(localLine(local("error", "", { error: "server unreachable" }).run)).toBe("server unreachable");
    expect(localLine(local("error", "").run)).toBe("Sync failed");
    expect(localLine(local("skipped", "").run)).toBe("No changes — nothing sent");
  });

  it.each([
    [job({ status: "pending", totalParsed: 0, processed: 0 }), "queued", "Queued — waiting to start", 0],
    [
      job({ status: "importing", totalParsed: 200, processed: 37 }),
      "importing · 37 / 200 vouchers",
      "Importing · 37 / 200 vouchers",
      19,
    ],
    [job({ status: "parsing", totalParsed: 0, processed: 0 }), "parsing", "Parsing", 0],
    [job({ status: "failed", error: "" }), "Import failed", "Failed · 10 / 10 vouchers", 100],
    [
      job({ created: 4, updated: 2, skippedUnchanged: 3, skippedNoParty: 1 }),
      "4 imported · 2 updated · 3 unchanged · 1 skipped",
      "Done · 10 / 10 vouchers",
      100,
    ],
  ])("job line of %#", (j, line, active, percent) => {
    expect(
      jobLine(j)
        .map((p) => p.text)
        .join(""),
    ).toBe(line);
    expect(activeLine(j)).toBe(active);
    expect(progressPercent(j)).toBe(percent);
  });

  it("offers a re-sync of the no-party dates of a finished flagged job only", () => {
    const flagged = job({
      flagged: true,
      skippedNoParty: 3,
      summary: summary("2025-04-01", "2025-04-30", ["2025-04-05", "2025-04-07"]),
    });
    expect(resyncRange(flagged)).toEqual({ from: "2025-04-05", to: "2025-04-07", label: "5 Apr – 7 Apr" });
    expect(showsResync(flagged)).toBe(true);
    expect(resyncRange(job({ summary: summary("2025-04-01", "2025-04-30", ["2025-04-05", ""]) }))?.label).toBe("5 Apr");
    expect(showsResync({ ...flagged, status: "importing" })).toBe(false);
    expect(showsResync({ ...flagged, flagged: false })).toBe(false);
  });
});

describe("rows, filters and sections", () => {
  const now = new Date(2025, 4, 10, 18, 0);
  const at = (day: number, hour: number) => new Date(2025, 4, day, hour).toISOString();
  const jobs = [
    job({ id: "a1", syncRunId: "r1", createdAt: at(10, 9), summary: summary("2025-04-01", "2025-04-30") }),
    job({
      id: "a2",
      syncRunId: "r1",
      createdAt: at(10, 10),
      status: "failed",
      created: 0,
      fileName: "daybook-2025-05-01-2025-05-09.xml",
      summary: summary("2025-05-01", "2025-05-09"),
    }),
    job({
      id: "b",
      syncRunId: "r2",
      createdAt: at(9, 12),
      flagged: true,
      skippedNoParty: 2,
      fileName: "march.xml",
      source: "web",
    }),
    job({
      id: "live",
      fileName: "daybook-2025-05-10-2025-05-10.xml",
      createdAt: at(10, 17),
      status: "importing",
      totalParsed: 50,
      processed: 20,
    }),
  ];
  const locals = [
    local("queued", at(10, 11)),
    local("error", at(8, 8), { error: "Tally stopped" }),
    local("skipped", at(9, 7)),
  ];
  const rows = buildRows(jobs, locals);

  it("orders newest first and counts", () => {
    expect(rows.map((r) => (r.kind === "job" ? r.job.id : r.local.run.status))).toEqual([
      "live",
      "queued",
      "a2",
      "a1",
      "b",
      "skipped",
      "error",
    ]);
    expect(rowCounts(rows)).toEqual({ total: 7, flagged: 1, failed: 2 });
  });

  it.each([
    ["", "all", 7],
    ["  MARCH ", "all", 1],
    ["1 – 30 apr", "all", 1],
    ["tally sync", "all", 3],
    ["", "flagged", 1],
    ["", "failed", 2],
    ["march", "failed", 0],
  ] as const)("search %j with filter %s keeps %d", (search, filter, n) => {
    expect(filterRows(rows, search, filter)).toHaveLength(n);
  });

  it("groups a run's finished jobs and cuts days", () => {
    const { active, days } = sections(rows, now);
    expect(active.map((j) => j.id)).toEqual(["live"]);
    expect(days.map((d) => d.label)).toEqual(["Today", "Yesterday", "8 May"]);
    const today = days[0].entries;
    expect(today.map((e) => e.kind)).toEqual(["local", "group"]);
    const group = today[1].kind === "group" ? today[1].group : null;
    expect(group?.jobs.map((j) => j.id)).toEqual(["a2", "a1"]);
    expect(groupTitle(group!)).toBe("Sync · 1 Apr – 9 May 2025");
    expect(
      groupLine(group!)
        .map((p) => p.text)
        .join(""),
    ).toBe("10 imported · 1 failed");
    expect(groupStartsOpen(group!)).toBe(true);
    // A single job of a run stays a plain row.
    expect(days[1].entries.map((e) => e.kind)).toEqual(["job", "local"]);
  });

  it("draws a long history a page at a time", () => {
    const { days } = sections(rows, now); // 2 + 2 + 1 entries
    expect(firstEntries(days, 10)).toEqual({ days, more: false });
    expect(firstEntries(days, 5)).toEqual({ days, more: false });
    const three = firstEntries(days, 3);
    expect(three.more).toBe(true);
    expect(three.days.map((d) => d.entries.length)).toEqual([2, 1]);
    expect(firstEntries(days, 4).days.map((d) => d.entries.length)).toEqual([2, 2]);
    expect(firstEntries(days, 4).more).toBe(true);
  });

  it("reads Yesterday as the 24 hours before local midnight", () => {
    expect(dayLabel(new Date(2025, 4, 10, 0, 0).getTime(), now)).toBe("Today");
    expect(dayLabel(new Date(2025, 4, 9, 0, 0).getTime(), now)).toBe("Yesterday");
    expect(dayLabel(new Date(2025, 4, 8, 23, 59).getTime(), now)).toBe("8 May");
  });
});

describe("detail dialog", () => {
  it("opens on missing parties for a flagged job with skips", () => {
    expect(initialTab(job({ flagged: true, skippedNoParty: 2 }))).toBe("parties");
    expect(initialTab(job({ flagged: false, skippedNoParty: 2 }))).toBe("report");
    expect(initialTab(job({ flagged: true, skippedNoParty: 0 }))).toBe("report");
  });

  it.each([
    [job({ created: 3 }), "vouchers imported"],
    [job({ created: 0, updated: 2 }), "new vouchers (updates below)"],
    [job({ created: 0 }), "All vouchers unchanged"],
  ])("headline %#", (j, text) => {
    expect(headline(j)).toBe(text);
  });

  it("lists chips and the breakdown highest first", () => {
    const j = job({
      updated: 2,
      skippedUnchanged: 5,
      skippedNoParty: 1,
      summary: {
        ...summary("2025-04-01", "2025-04-30"),
        cancelledSkipped: 1,
        byType: { Receipt: 5, Sales: 10, Payment: 0 },
      },
    });
    expect(chips(j).map((c) => `${c.count} ${c.label}`)).toEqual([
      "2 Updated",
      "5 Unchanged",
      "1 Cancelled",
      "1 Skipped (no party)",
    ]);
    expect(breakdown(j)).toEqual([
      { type: "Sales", count: 10, share: 1 },
      { type: "Receipt", count: 5, share: 0.5 },
      { type: "Payment", count: 0, share: 0 },
    ]);
    expect(chips(job())).toEqual([]);
  });

  it("finds missing parties by name, state or GSTIN", () => {
    const parties = [
      {
        name: "Sharma Traders",
        partyType: "Customer",
        state: "Maharashtra",
        gstin: "27AAACS1234F1Z5",
        gstRegistrationType: "Regular",
        count: 3,
      },
      {
        name: "Gupta & Sons",
        partyType: "Customer",
        state: "Delhi",
        gstin: "07AAACG9876K1Z2",
        gstRegistrationType: "Regular",
        count: 1,
      },
      { name: "Rao Agencies", partyType: "", state: "Karnataka", gstin: "", gstRegistrationType: "", count: 2 },
    ];
    expect(matchParties(parties, " 27").map((p) => p.name)).toEqual(["Sharma Traders"]);
    expect(matchParties(parties, "DELHI").map((p) => p.name)).toEqual(["Gupta & Sons"]);
    expect(matchParties(parties, "a")).toHaveLength(3);
    expect(matchParties(parties, "")).toHaveLength(3);
    expect(matchParties(parties, "zzz")).toEqual([]);
  });
});
