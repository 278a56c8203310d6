import type { Page } from "@playwright/test";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { simulatorsMissing, skipReason, expect, test, type CloudSim, type TallySim } from "./stack";
import {
  cardTitle,
  cloudAdmin,
  cloudToken,
  companyId,
  daysAgo,
  holdExports,
  openDashboard,
  releaseExports,
  shootBoth,
  statusCard,
  syncStatus,
  tallyFault,
} from "./page";

test.skip(simulatorsMissing.length > 0, skipReason);

// Forty-one days of books: a first sync makes two chunks, so one run
// leaves two jobs behind.
const first = daysAgo(40);
test.use({ tallySpan: { from: first, to: daysAgo(0), perDay: 12 }, orgCreated: first });

// Parties of the simulated company the server is not told about.
const missing = ["Gupta Traders", "Café Mocha Pvt Ltd", "Om Chemicals"];
const known = [
  "Sharma & Sons",
  "Patel Enterprises",
  "Mehta Textiles",
  "Rao & Co",
  "Iyer Agencies",
  "Khan Brothers",
  "Verma Stores",
  "Singh Hardware",
  "Nair Distributors",
  "Joshi Electricals",
  "Reddy Pharma",
  "Das & Daughters",
  "Kapoor Fashions",
  "Bose Electronics",
  "Chopra Foods",
  "Menon Logistics",
  "Pillai Steel",
  "Agarwal Paper Mart",
  "Shree Ganesh Suppliers",
  "National Packaging",
  "Bharat Transport",
  "Lakshmi Mills",
  "Metro Office Supplies",
  "Sunrise Plastics",
  "Apex Components",
];

interface Job {
  id: string;
  fileName: string;
  status: string;
  source: string;
  syncRunId: string;
  flagged: boolean;
  created: number;
  skippedNoParty: number;
  skippedUnchanged: number;
  totalParsed: number;
  summary: {
    noPartyDateRange: { from: string; to: string };
    missingParties: { name: string; state: string; gstin: string }[];
    byType: Record<string, number>;
    dateRange: { from: string; to: string };
  } | null;
}
interface Run {
  status: string;
  fromDate: string;
  toDate: string;
  jobId: string | null;
  error: string | null;
}
const listJobs = (page: Page, company: string) =>
  page.evaluate((id) => window.agentBridge!.call("ListImports", id, false) as Promise<Job[]>, company);
const history = (page: Page, company: string) =>
  page.evaluate((id) => window.agentBridge!.call("GetSyncHistory", id) as Promise<Run[]>, company);

// A Day Book file uploaded through the web application.
async function webUpload(cloud: CloudSim, company: string, fileName: string, day: string) {
  const vouchers = [1, 2, 3]
    .map(
      (n) =>
        `<VOUCHER VCHTYPE="Sales"><DATE>${day.replaceAll("-", "")}</DATE><GUID>web-upload-${n}</GUID>` +
        `<VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>W/${n}</VOUCHERNUMBER>` +
        `<PARTYLEDGERNAME>Sharma &amp; Sons</PARTYLEDGERNAME><ALTERID>${n}</ALTERID></VOUCHER>`,
    )
    .join("");
  const xml = `<ENVELOPE><BODY><DATA><COLLECTION>${vouchers}</COLLECTION></DATA></BODY></ENVELOPE>`;
  const query = new URLSearchParams({ companyId: company, fileName, source: "web" });
  const res = await fetch(`${cloud.url}/api/org/tally/day-book/import?${query}`, {
    method: "POST",
    headers: {
      Authorization: `Bearer ${await cloudToken(cloud)}`,
      "Content-Encoding": "gzip",
      "Content-Type": "text/xml",
    },
    body: gzipSync(xml),
  });
  expect(res.status, await res.text()).toBe(202);
}

// What the service serves for a job's CSV.
async function served(cloud: CloudSim, jobId: string, kind: string): Promise<Buffer> {
  const res = await fetch(`${cloud.url}/api/org/tally/day-book/import/${jobId}/${kind}.csv`, {
    headers: { Authorization: `Bearer ${await cloudToken(cloud)}` },
  });
  expect(res.status).toBe(200);
  return Buffer.from(await res.arrayBuffer());
}

async function saved(downloads: string, name: string): Promise<Buffer> {
  const file = path.join(downloads, name);
  await expect.poll(() => existsSync(file)).toBe(true);
  return readFileSync(file);
}

async function runToEnd(page: Page) {
  await expect.poll(async () => (await syncStatus(page)).phase, { timeout: 30_000 }).toMatch(/^(done|error)$/);
}

async function startRun(page: Page, company: string, from: string, to: string) {
  await page.evaluate(([id, f, t]) => window.agentBridge!.call("StartDayBookSync", id, f, t), [company, from, to]);
  await runToEnd(page);
}

// Entries of the view by their visible title.
const importsView = (page: Page) => page.locator("main");
const jobRow = (page: Page, name: string) => page.getByRole("button", { name: `Details of ${name}`, exact: true });
const filterButton = (page: Page, name: string) =>
  page.getByRole("group", { name: "Filter" }).getByRole("button", { name: new RegExp(`^${name}`) });

// The view's range text of two ISO dates, formatted by the browser itself.
function rangeText(page: Page, a: string, b: string): Promise<string> {
  return page.evaluate(
    ([a, b]) => {
      const date = (s: string) => new Date(Number(s.slice(0, 4)), Number(s.slice(5, 7)) - 1, Number(s.slice(8)));
      const short = (s: string, year = true) =>
        new Intl.DateTimeFormat("en-IN", {
          day: "numeric",
          month: "short",
          ...(year ? { year: "numeric" } : {}),
        }).format(date(s));
      if (a === b) return short(a);
      if (a.slice(0, 7) === b.slice(0, 7)) return `${date(a).getDate()} – ${short(b)}`;
      if (a.slice(0, 4) === b.slice(0, 4)) return `${short(a, false)} – ${short(b)}`;
      return `${short(a)} – ${short(b)}`;
    },
    [a, b],
  );
}

async function dayBookName(page: Page, job: Job): Promise<string> {
  const m = /^daybook-(\d{4}-\d{2}-\d{2})-(\d{4}-\d{2}-\d{2})\.xml$/.exec(job.fileName)!;
  return `Day book · ${await rangeText(page, m[1], m[2])}`;
}

// Each kind of entry the view knows: a run of two flagged agent jobs,
// runs that found nothing new (with their backdated-edit checks), a job the
// server failed and a run that broke off before uploading.
async function fillHistory(page: Page, cloud: CloudSim, tally: TallySim, company: string) {
  await cloudAdmin(cloud, `companies/${company}/parties`, { names: known, strict: true }, "PUT");
  await statusCard(page).getByRole("button", { name: "Start first sync" }).click();
  await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 30_000 });
  await expect(statusCard(page)).toContainText("waiting on missing parties");

  // The parties are added in Tavrix; syncing twice more sends today once.
  await cloudAdmin(cloud, `companies/${company}/parties`, { names: [], strict: false }, "PUT");
  for (const _ of [1, 2]) {
    const before = (await syncStatus(page)).runId;
    await statusCard(page).getByRole("button", { name: "Sync again" }).click();
    await expect.poll(async () => (await syncStatus(page)).runId).not.toBe(before);
    await runToEnd(page);
    await expect(cardTitle(page)).toHaveText("All caught up");
  }
  await expect(statusCard(page)).toContainText("already up to date");

  await cloudAdmin(cloud, "import-faults", { failJobs: true });
  await startRun(page, company, daysAgo(3), daysAgo(2));
  await cloudAdmin(cloud, "import-faults", { failJobs: false });
  expect((await history(page, company))[0]).toMatchObject({ status: "error", error: "simulated import failure" });

  await tallyFault(tally, { mode: "http_error", status: 500, collections: "TxDayBook" });
  await startRun(page, company, daysAgo(25), daysAgo(20));
  await tallyFault(tally, { mode: "none" });
  const broken = (await history(page, company))[0];
  expect(broken.status).toBe("error");
  expect(broken.jobId || null).toBeNull();
}

test("the Imports view lists every kind of import, filters them, dismisses flags and re-syncs missing-party dates", async ({
  page,
  agent,
  cloud,
  tally,
}) => {
  await openDashboard(page, agent, cloud);
  await expect(cardTitle(page)).toHaveText(/^Bring/);
  const company = await companyId(page);
  await fillHistory(page, cloud, tally, company);

  // A web upload waits in the queue while the server's worker is away.
  await cloudAdmin(cloud, "worker", { online: false });
  await webUpload(cloud, company, "sales-register-web.xml", daysAgo(1));
  await page.getByRole("button", { name: "Imports" }).first().click();
  await expect(page.getByRole("heading", { name: "Imports", level: 1 })).toBeVisible();
  const inProgress = page.getByRole("region", { name: "In progress" });
  await expect(inProgress).toContainText("sales-register-web.xml");
  await expect(inProgress).toContainText("web");
  await expect(inProgress).toContainText("Pending · 0 / 3 vouchers");
  await expect(inProgress).toContainText("0%");
  await cloudAdmin(cloud, "worker", { online: true });
  await expect(inProgress).toHaveCount(0);

  const jobs = await listJobs(page, company);
  const runs = await history(page, company);
  const locals = runs.filter((r) => !r.jobId && r.status !== "running" && r.status !== "split");
  const web = jobs.find((j) => j.source === "web")!;
  const grouped = jobs.filter((j) => j.flagged);
  expect(grouped).toHaveLength(2);
  expect(grouped[1].syncRunId).toBe(grouped[0].syncRunId);
  expect(web).toMatchObject({ status: "done", created: 3, flagged: false });
  // The run whose job failed is an error of the agent's own as well.
  expect(locals.map((r) => r.status).sort()).toEqual(["error", "error", "skipped", "skipped"]);
  const broken = runs[0];

  // One day section holds all of it: the flagged run as one group, open
  // because its jobs are flagged, and every other entry as it is.
  const today = page.getByRole("region", { name: "Today" });
  await expect(today).toBeVisible();
  const froms = grouped.map((j) => j.summary!.dateRange.from).sort();
  const tos = grouped.map((j) => j.summary!.dateRange.to).sort();
  const groupTitle = `Sync · ${await rangeText(page, froms[0], tos[1])}`;
  const group = today.getByRole("button", { name: groupTitle, exact: false }).filter({ hasText: "2 imports" }).first();
  await expect(group).toHaveAttribute("aria-expanded", "true");
  const created = grouped.reduce((n, j) => n + j.created, 0);
  const noParty = grouped.reduce((n, j) => n + j.skippedNoParty, 0);
  await expect(group).toContainText(`${groupTitle}2 imports${created} imported · ${noParty} skipped`);
  const names = await Promise.all(grouped.map((j) => dayBookName(page, j)));
  for (const name of names) await expect(jobRow(page, name)).toBeVisible();
  await expect(jobRow(page, "sales-register-web.xml")).toContainText("sales-register-web.xmlweb3 imported");
  await expect(today).toContainText(
    "Day book · " + (await rangeText(page, daysAgo(3), daysAgo(2))) + "agentsimulated import failure",
  );
  await expect(page.getByRole("button", { name: /Details of .*simulated/ })).toHaveCount(0);
  await expect(today).toContainText(
    `Tally sync · ${await rangeText(page, daysAgo(25), daysAgo(20))}agent${broken.error}`,
  );
  await expect(today).toContainText(
    `Tally sync · ${await rangeText(page, daysAgo(3), daysAgo(2))}agentsimulated import failure`,
  );
  await expect(today).toContainText(
    `Tally sync · ${await rangeText(page, daysAgo(0), daysAgo(0))}agentNo changes — nothing sent`,
  );
  await expect(today).toContainText("Backdated-edit checkagentNo changes — nothing sent");
  await expect(filterButton(page, "All")).toHaveText(`All${jobs.length + locals.length}`);
  await expect(filterButton(page, "Flagged")).toHaveText("Flagged2");
  await expect(filterButton(page, "Failed")).toHaveText("Failed3");
  await expect(importsView(page)).toContainText(
    "“No changes” and “queued offline” entries are local to this agent; everything else is the server's record.",
  );
  await shootBoth(page, "imports-sections");

  // The group folds away and opens again from the keyboard.
  await group.click();
  await expect(group).toHaveAttribute("aria-expanded", "false");
  await expect(jobRow(page, names[0])).toHaveCount(0);
  await group.press("Enter");
  await expect(jobRow(page, names[0])).toBeVisible();
  await shootBoth(page, "imports-group", today);

  // Search, then the filters, each with its empty state.
  const search = page.getByRole("textbox", { name: "Search imports" });
  await search.fill("WEB");
  await expect(jobRow(page, "sales-register-web.xml")).toBeVisible();
  await expect(group).toHaveCount(0);
  await search.fill("no such import");
  await expect(importsView(page)).toContainText("No matching imports");
  await expect(importsView(page)).toContainText("Try a different search term or clear the filters.");
  await shootBoth(page, "imports-no-match");
  await page.getByRole("button", { name: "Clear filters" }).click();
  await expect(search).toHaveValue("");
  await expect(group).toBeVisible();

  await filterButton(page, "Failed").click();
  await expect(filterButton(page, "Failed")).toHaveAttribute("aria-pressed", "true");
  await expect(today.getByRole("button")).toHaveCount(0);
  await expect(today).toContainText("simulated import failure");
  await expect(today).toContainText(broken.error!);
  await expect(today).not.toContainText("No changes — nothing sent");
  await shootBoth(page, "imports-filter-failed");
  await filterButton(page, "Flagged").click();
  await expect(group).toBeVisible();
  await expect(today).not.toContainText("simulated import failure");

  // With the parties added, "Re-sync" on a flagged job re-reads exactly its
  // no-party dates, and is held back while that run goes on.
  const later = grouped.find((j) => !j.fileName.endsWith(`-${daysAgo(0)}.xml`))!;
  const range = later.summary!.noPartyDateRange;
  const resync = jobRow(page, names[grouped.indexOf(later)]).getByRole("button", { name: /^Re-sync / });
  await expect(resync).toHaveAttribute("title", "After adding the missing parties, re-pull just the affected dates");
  await holdExports(tally);
  await resync.click();
  await expect.poll(async () => (await syncStatus(page)).phase).toBe("exporting");
  expect(await syncStatus(page)).toMatchObject({ pass: "gap", fromDate: range.from, toDate: range.to });
  await expect(resync).toBeDisabled();
  await releaseExports(tally);
  await runToEnd(page);
  expect((await syncStatus(page)).phase).toBe("done");
  const redone = (await listJobs(page, company))[0];
  expect(redone.fileName).toBe(`daybook-${range.from}-${range.to}.xml`);
  expect(redone).toMatchObject({ status: "done", created: later.skippedNoParty, flagged: false });

  // Dismissing both flags empties the chosen filter.
  for (const name of names) {
    await jobRow(page, name).getByRole("button", { name: "Dismiss flag" }).click();
    await expect(jobRow(page, name).getByRole("button", { name: "Dismiss flag" })).toHaveCount(0);
  }
  await expect(filterButton(page, "Flagged")).toHaveCount(0);
  await expect(importsView(page)).toContainText("No imports in this filter");
  await expect(importsView(page)).toContainText("There are no imports matching this filter right now.");
  await shootBoth(page, "imports-empty-filter");
  await page.getByRole("button", { name: "Clear filters" }).click();
  await expect(filterButton(page, "All")).toHaveAttribute("aria-pressed", "true");
  await expect(group).toHaveAttribute("aria-expanded", "false");
});

test("the detail dialog shows a flagged job's missing parties and report, and saves both CSV files", async ({
  page,
  agent,
  cloud,
  tally,
}) => {
  await openDashboard(page, agent, cloud);
  await expect(cardTitle(page)).toHaveText(/^Bring/);
  const company = await companyId(page);
  await cloudAdmin(cloud, `companies/${company}/parties`, { names: known, strict: true }, "PUT");
  await statusCard(page).getByRole("button", { name: "Start first sync" }).click();
  await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 30_000 });
  await statusCard(page).getByRole("button", { name: "Fix missing parties" }).click();

  const job = (await listJobs(page, company)).find((j) => j.fileName.endsWith(`-${daysAgo(0)}.xml`))!;
  const parties = job.summary!.missingParties;
  expect(parties.map((p) => p.name).sort()).toEqual([...missing].sort());
  await jobRow(page, await dayBookName(page, job)).click();
  const dialog = page.getByRole("dialog");
  await expect(dialog).toContainText(await dayBookName(page, job));

  // A flagged job opens on its missing parties.
  const partiesTab = dialog.getByRole("tab", { name: /^Missing parties/ });
  await expect(partiesTab).toHaveAttribute("aria-selected", "true");
  await expect(partiesTab).toContainText(String(job.skippedNoParty));
  const table = dialog.getByRole("table");
  await expect(table.getByRole("row")).toHaveCount(1 + parties.length);
  for (const p of parties) {
    await expect(table.getByRole("row", { name: new RegExp(p.name) })).toContainText(`${p.state}${p.gstin}`);
  }
  await shootBoth(page, "import-details-parties", dialog);

  // Debtors' GSTINs start with 27, creditors' with 29.
  const partySearch = dialog.getByRole("textbox", { name: "Search missing parties" });
  await expect(partySearch).toHaveAttribute("placeholder", `Search ${parties.length} parties…`);
  await partySearch.fill("27");
  await expect(table.getByRole("row")).toHaveCount(3);
  await expect(table).not.toContainText("Om Chemicals");
  await expect(dialog).toContainText(`2 / ${parties.length}`);
  await partySearch.fill("nobody");
  await expect(table).toContainText("No parties match “nobody”.");
  await partySearch.fill("");

  await dialog.getByRole("button", { name: "CSV" }).click();
  expect(await saved(agent.downloads, `missing-parties-${job.id}.csv`)).toEqual(
    await served(cloud, job.id, "missing-parties"),
  );

  // The report: figures, chips, the breakdown and the report's own CSV.
  await dialog.getByRole("tab", { name: /^Report/ }).click();
  await expect(dialog.getByRole("tab", { name: /^Report/ })).toHaveAttribute("aria-selected", "true");
  const panel = dialog.getByRole("tabpanel");
  await expect(panel).toContainText(`${job.created}vouchers imported`);
  await expect(panel).toContainText(`${job.skippedNoParty}Skipped (no party)`);
  const types = Object.entries(job.summary!.byType).sort((a, b) => b[1] - a[1]);
  await expect(panel).toContainText("Breakdown by type");
  await expect(panel.getByRole("listitem")).toHaveText(types.map(([t, n]) => `${t}${n}`));
  await expect(panel).toContainText(`${job.totalParsed} vouchers parsed · `);
  await shootBoth(page, "import-details-report", dialog);
  await dialog.getByRole("button", { name: "CSV" }).click();
  expect(await saved(agent.downloads, `report-${job.id}.csv`)).toEqual(await served(cloud, job.id, "report"));

  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
});

test("a cold start loads only the Dashboard's script, and the Imports view fetches its own on first visit", async ({
  page,
  agent,
  cloud,
}) => {
  await openDashboard(page, agent, cloud);
  await expect(cardTitle(page)).toHaveText(/^Bring/);
  await statusCard(page).getByRole("button", { name: "Start first sync" }).click();
  await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 30_000 });

  // The window opened afresh on a signed-in session.
  const scripts: string[] = [];
  page.on("request", (r) => {
    if (r.resourceType() === "script") scripts.push(new URL(r.url()).pathname);
  });
  await page.reload();
  await expect(cardTitle(page)).toHaveText("All caught up");
  // The first reads went from index.html itself; the one script is the
  // Dashboard's page.
  expect(scripts).toHaveLength(1);
  expect(scripts[0]).toMatch(/^\/assets\/index-[\w-]+\.js$/);

  await page.getByRole("button", { name: "Imports" }).first().click();
  await expect(page.getByRole("heading", { name: "Imports", level: 1 })).toBeVisible();
  const company = await companyId(page);
  const jobs = await listJobs(page, company);
  expect(jobs).toHaveLength(2);
  const imported = jobs.reduce((n, j) => n + j.created, 0);
  await expect(importsView(page)).toContainText(`2 imports${imported} imported`);
  expect(scripts.filter((s) => /\/imports-view-[\w-]+\.js$/.test(s))).toHaveLength(1);
  expect(scripts.some((s) => /\/(settings|activity)-view-/.test(s))).toBe(false);
});
