import type { Page } from "@playwright/test";
import { simulatorsMissing, skipReason, expect, test, type CloudSim } from "./stack";
import {
  cardTitle,
  cloudAdmin,
  companyId,
  daysAgo,
  openDashboard,
  post,
  shootBoth,
  statusCard,
  syncStatus,
  tallyFault,
} from "./page";

test.skip(simulatorsMissing.length > 0, skipReason);

declare global {
  interface Window {
    cardLog: string[];
  }
}

// The simulated organisation is 60 days old, so a first sync covers the
// last 60 days; Tally holds vouchers for most of them.
test.use({ tallySpan: { from: daysAgo(40), to: daysAgo(0), perDay: 120 } });

// Records every title and transfer line the card shows, so short-lived
// phases are seen however quickly they pass.
async function recordCard(page: Page) {
  await page.evaluate(() => {
    window.cardLog = [];
    const seen = () => {
      const card = document.querySelector('section[aria-label="Sync status"]');
      for (const el of card?.querySelectorAll("h3, [data-testid=transfer-line] p") ?? []) {
        const text = el.textContent ?? "";
        if (text && window.cardLog.at(-1) !== text) window.cardLog.push(text);
      }
    };
    new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}
const cardLog = (page: Page) => page.evaluate(() => window.cardLog);

// Busy days give each chunk real work to export, upload and import.
test.describe(() => {
  test.use({ tallySpan: { from: daysAgo(40), to: daysAgo(0), perDay: 600 } });

  test("a first sync runs from the first-sync card to the synced card, through live phases", async ({
    page,
    agent,
    cloud,
    tally,
  }) => {
    await openDashboard(page, agent, cloud);
    await expect(cardTitle(page)).toHaveText(`Bring “${tally.company}” into Tavrix`);
    await expect(statusCard(page).getByText("First sync", { exact: true })).toBeVisible();
    await expect(page.getByLabel("Last sync", { exact: true })).toHaveText("Never");
    await shootBoth(page, "dashboard-first-sync");

    // Tally takes a moment before each export starts, so reading is seen.
    await tallyFault(tally, { mode: "slow", delayMs: 400 });
    await recordCard(page);
    await statusCard(page).getByRole("button", { name: "Start first sync" }).click();
    await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 45_000 });

    const log = await cardLog(page);
    expect(log[0]).toBe("Initializing sync…");
    for (const phase of ["Reading vouchers from Tally…", "Uploading to Tavrix…", "Importing on the server…"]) {
      expect(log).toContain(phase);
    }

    await expect(statusCard(page)).toContainText(/\d+ new/);
    await expect(page.getByLabel("Last sync", { exact: true })).not.toHaveText("Never");
    await expect(page.getByLabel("Records synced")).not.toHaveText("—");
    await expect(page.getByRole("button", { name: /^Last sync: [\d,]+ vouchers?/ })).toBeVisible();
    await expect(page.getByText("Syncing into Demo Organisation")).toBeVisible();
    await shootBoth(page, "dashboard-synced");
  });
});

// The server already holds the company up to a few days ago.
async function markSynced(page: Page, cloud: CloudSim, lastSyncDate: string) {
  await expect(cardTitle(page)).toHaveText(/^Bring/);
  const { companyId } = await page.evaluate(
    () => window.agentBridge!.call("ResolveCompany") as Promise<{ companyId: string }>,
  );
  const res = await fetch(`${cloud.url}/__admin/companies/${companyId}/sync-state`, {
    method: "PUT",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ lastSyncDate }),
  });
  expect(res.ok).toBe(true);
  await page.reload();
}

test("Sync now shows the initializing state at once, and Cancel ends the run", async ({
  page,
  agent,
  cloud,
  tally,
}) => {
  await openDashboard(page, agent, cloud);
  await markSynced(page, cloud, daysAgo(3));
  await expect(cardTitle(page)).toHaveText(/^Synced through \d{1,2} \w{3} \d{4}$/);
  await expect(statusCard(page).getByText("Up to date", { exact: true })).toBeVisible();
  await shootBoth(page, "dashboard-ready");

  // Hold the run at its first export so the card can be looked at.
  await tallyFault(tally, { mode: "slow", delayMs: 20_000 });
  await recordCard(page);
  await statusCard(page).getByRole("button", { name: "Sync now" }).click();
  await expect(cardTitle(page)).toHaveText("Reading vouchers from Tally…");
  expect((await cardLog(page))[0]).toBe("Initializing sync…");
  await expect(statusCard(page)).toContainText(`${daysAgo(3)} → ${daysAgo(0)}`);
  await shootBoth(page, "dashboard-syncing");

  await statusCard(page).getByRole("button", { name: "Cancel" }).click();
  await expect(cardTitle(page)).toHaveText("Sync didn't finish");
  await expect(statusCard(page)).toContainText("Sync cancelled");
  await shootBoth(page, "dashboard-error");
});

test("the card asks for Tally, then for an open company, before offering the first sync", async ({
  page,
  agent,
  cloud,
  tally,
}) => {
  // Tally behind a modal dialog: the connection check stays open.
  await tallyFault(tally, { mode: "dialog" });
  await openDashboard(page, agent, cloud);
  await expect(cardTitle(page)).toHaveText("Checking Tally…");
  await expect(statusCard(page)).toContainText("This usually takes a few seconds.");
  await shootBoth(page, "dashboard-checking");

  // The dialog closes on Tally's start screen, with no company open. The
  // held check may have given up during the pictures; the next look (every
  // 20 s while not connected) then finds the start screen.
  await tallyFault(tally, { mode: "no_company" });
  await expect(cardTitle(page)).toHaveText("Open your company in Tally", { timeout: 25_000 });
  await expect(page.getByLabel("Tally company")).toHaveText("—");
  await shootBoth(page, "dashboard-no-company");

  await tallyFault(tally, { mode: "none" });
  await statusCard(page).getByRole("button", { name: "I've opened it — check again" }).click();
  await expect(cardTitle(page)).toHaveText(`Bring “${tally.company}” into Tavrix`);
  await expect(page.getByLabel("Tally company")).toHaveText(tally.company);
});

test("Tally stopping mid-run shows Connect to Tally until it answers again", async ({ page, agent, cloud, tally }) => {
  await openDashboard(page, agent, cloud);
  await expect(cardTitle(page)).toHaveText(/^Bring/);
  // Tally holds the export a while, then breaks off after a few bytes.
  await post(`${tally.url}/__admin/fault`, { mode: "slow,drop", delayMs: 30_000, dropAfter: 2_000 });
  await statusCard(page).getByRole("button", { name: "Start first sync" }).click();
  await expect(cardTitle(page)).toHaveText("Reading vouchers from Tally…");

  // The user checks the connection from Settings while Tally goes away:
  // another program answers at its port from now on.
  await page.getByRole("button", { name: "Connection status — open settings" }).click();
  await page.getByRole("region", { name: "Tally Connection" }).getByRole("button", { name: "Retry" }).click();
  await tallyFault(tally, { mode: "not_tally" });
  await expect(page.getByText("Not connected", { exact: true })).toBeVisible();
  await page.getByRole("button", { name: "Dashboard" }).click();
  await expect(cardTitle(page)).toHaveText("Connect to Tally");
  await expect(statusCard(page).getByText("Connect Tally", { exact: true })).toBeVisible();
  await expect(statusCard(page)).toContainText("doesn't look like a Tally server");
  await shootBoth(page, "dashboard-unreachable");

  // Tally is back: the card shows how the run ended, and a retry completes it.
  await tallyFault(tally, { mode: "none" });
  await statusCard(page).getByRole("button", { name: "Retry" }).click();
  await expect(cardTitle(page)).toHaveText("Sync didn't finish");
  await statusCard(page).getByRole("button", { name: "Retry sync" }).click();
  await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 45_000 });
});

test("a run with the server away ends queued offline, and a retry once it is back uploads the queue", async ({
  page,
  agent,
  cloud,
  tally,
}) => {
  await openDashboard(page, agent, cloud);
  await expect(cardTitle(page)).toHaveText(/^Bring/);
  await tallyFault(tally, { mode: "slow", delayMs: 20_000 });
  await statusCard(page).getByRole("button", { name: "Start first sync" }).click();
  await expect(cardTitle(page)).toHaveText("Reading vouchers from Tally…");

  // The server goes away while Tally is still exporting the first chunk.
  await cloudAdmin(cloud, "fault", { mode: "unreachable", durationMs: 6_000 });
  // The listener goes a moment after that answer: Tally lets the export go
  // only once it has, or the upload may slip in before the outage.
  await expect
    .poll(
      () =>
        fetch(`${cloud.url}/api/health`).then(
          () => false,
          () => true,
        ),
      { timeout: 5_000, intervals: [20] },
    )
    .toBe(true);
  await tallyFault(tally, { mode: "none" });
  await expect(cardTitle(page)).toHaveText("Saved locally — upload pending");
  await expect(statusCard(page)).toContainText("Your data is queued on this computer and uploads with the next sync.");
  await expect(page.getByText("1 export queued offline — they upload on the next sync.")).toBeVisible();
  await shootBoth(page, "dashboard-queued");

  await expect
    .poll(
      () =>
        fetch(`${cloud.url}/api/health`).then(
          () => true,
          () => false,
        ),
      { timeout: 15_000 },
    )
    .toBe(true);
  await statusCard(page).getByRole("button", { name: "Retry sync" }).click();
  await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 45_000 });
  await expect(page.getByText(/queued offline/)).toHaveCount(0);
});

test("Re-run receivables runs the receivables pass alone and ends with its summary", async ({
  page,
  agent,
  cloud,
  tally,
}) => {
  await openDashboard(page, agent, cloud);
  await statusCard(page).getByRole("button", { name: "Start first sync" }).click();
  await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 45_000 });
  const summary = statusCard(page).getByTestId("receivables-summary");
  await expect(summary).toBeVisible();

  // Tally holds the customer balances back, so the pass can be looked at.
  await tallyFault(tally, { mode: "slow", delayMs: 30_000, collections: "TxDebtors" });
  await recordCard(page);
  await statusCard(page).getByRole("button", { name: "Re-run receivables" }).click();
  await expect(cardTitle(page)).toHaveText("Reading customer balances from Tally…");
  await expect(statusCard(page)).toContainText("Customer balances and open bills — vouchers are untouched");
  expect(await syncStatus(page)).toMatchObject({ pass: "receivables", phase: "exporting" });
  await tallyFault(tally, { mode: "none" });
  await expect(cardTitle(page)).toHaveText("Receivables checked");
  expect((await cardLog(page))[0]).toBe("Starting receivables check…");

  // The lines tell what the core's result says; this company's books agree
  // with Tally's Sundry Debtors total, so no warning follows the figures.
  const status = (await syncStatus(page)) as Awaited<ReturnType<typeof syncStatus>> & {
    receivables: {
      ledgers: number;
      bills: number;
      billsStored: number;
      reconciled: boolean;
      unverified: boolean;
      unmapped: number;
      failedStep: string;
    };
  };
  const r = status.receivables;
  expect(r).toMatchObject({ failedStep: "", reconciled: true, unverified: false, unmapped: 0 });
  expect(r.ledgers).toBeGreaterThan(0);
  expect(r.billsStored).toBe(r.bills);
  // Counts follow the browser's grouping.
  const [ledgers, bills] = await page.evaluate((ns) => ns.map((n) => n.toLocaleString()), [r.ledgers, r.bills]);
  await expect(summary.locator("p")).toHaveText([`${ledgers} customer balances · ${bills} open bills.`]);
  expect(status.totals).toMatchObject({ created: 0, chunksUploaded: 0, chunksSkipped: 0 });

  // The service holds a report of this pass of its own, begun and finished,
  // after the one of the first sync's pass.
  const company = await companyId(page);
  const res = await fetch(`${cloud.url}/__admin/companies/${company}/run-reports`);
  const { reports } = (await res.json()) as { reports: { runId: string; phase: string; outcome?: string }[] };
  expect(reports.map((x) => x.phase)).toEqual(["start", "finish", "start", "finish"]);
  expect(reports[2].runId).toBe(reports[3].runId);
  expect(reports[2].runId).not.toBe(reports[0].runId);
  expect(reports[3].outcome).toBe("ok");

  const footer = statusCard(page).getByRole("button");
  await expect(footer).toHaveText(["View import details", "Sync again", "Re-run receivables"]);
  await shootBoth(page, "receivables-summary", statusCard(page));
});

// A fortnight of busy days: one chunk of some tens of MB.
test.describe(() => {
  test.use({ tallySpan: { from: daysAgo(13), to: daysAgo(0), perDay: 600 }, orgCreated: daysAgo(13) });

  test("the syncing card follows the transfer: MB read from Tally, then the upload's share with a bar", async ({
    page,
    agent,
    cloud,
    tally,
  }) => {
    await openDashboard(page, agent, cloud);
    await expect(cardTitle(page)).toHaveText(/^Bring/);
    // Tally trickles the Day Book out and the line to Tavrix is slow, each
    // only until the card has shown it.
    await tallyFault(tally, { mode: "trickle", delayMs: 100, collections: "TxDayBook" });
    await cloudAdmin(cloud, "import-faults", { uploadBytesPerSec: 1_000_000 });
    await recordCard(page);
    await statusCard(page).getByRole("button", { name: "Start first sync" }).click();

    const line = statusCard(page).getByTestId("transfer-line");
    await expect(line).toHaveText(/^Reading from Tally… \d+\.\d MB$/, { timeout: 20_000 });
    await expect(cardTitle(page)).toHaveText("Reading vouchers from Tally…");
    await expect(line.getByRole("progressbar")).toHaveCount(0);
    await tallyFault(tally, { mode: "none" });

    await expect(line).toHaveText(/^Uploading \d+%$/, { timeout: 20_000 });
    await expect(cardTitle(page)).toHaveText("Uploading to Tavrix…");
    await expect(line.getByRole("progressbar", { name: "Upload" })).toBeVisible();
    await shootBoth(page, "dashboard-uploading", statusCard(page));
    await cloudAdmin(cloud, "import-faults", {});
    await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 45_000 });
    await expect(line).toHaveCount(0);

    // Read amounts climb, then the upload's share does.
    const log = await cardLog(page);
    const reads = log.flatMap((t) => /^Reading from Tally… ([\d.]+) (KB|MB)$/.exec(t) ?? []).length;
    const mb = log
      .map((t) => /^Reading from Tally… ([\d.]+) MB$/.exec(t)?.[1])
      .filter(Boolean)
      .map(Number);
    const shares = log
      .map((t) => /^Uploading (\d+)%$/.exec(t)?.[1])
      .filter(Boolean)
      .map(Number);
    expect(reads).toBeGreaterThan(0);
    expect(mb.length).toBeGreaterThan(0);
    expect(mb).toEqual([...mb].sort((a, b) => a - b));
    expect(shares.length).toBeGreaterThan(0);
    expect(shares).toEqual([...shares].sort((a, b) => a - b));
    expect(log.findIndex((t) => t.startsWith("Uploading "))).toBeGreaterThan(
      log.findIndex((t) => t.startsWith("Reading from Tally…")),
    );
  });
});

// A fortnight of busy days over a small office's uplink: the upload bar
// must move along with the line, not jump to its end while the bytes wait.
test.describe(() => {
  test.use({ tallySpan: { from: daysAgo(13), to: daysAgo(0), perDay: 600 }, orgCreated: daysAgo(13) });

  test("at 512 kbit/s the upload bar climbs through several values before the import starts", async ({
    page,
    agent,
    cloud,
  }) => {
    await openDashboard(page, agent, cloud);
    await expect(cardTitle(page)).toHaveText(/^Bring/);
    await cloudAdmin(cloud, "upload-kbps", { kbps: 512 });
    await recordCard(page);
    await statusCard(page).getByRole("button", { name: "Start first sync" }).click();
    await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 120_000 });

    // Shares shown while uploading, up to the first sign of the import.
    const log = await cardLog(page);
    const importing = log.indexOf("Importing on the server…");
    expect(importing).toBeGreaterThan(0);
    const shares = log
      .slice(0, importing)
      .map((t) => /^Uploading (\d+)%$/.exec(t)?.[1])
      .filter(Boolean)
      .map(Number);
    expect(shares).toEqual([...new Set(shares)].sort((a, b) => a - b));
    expect(shares.filter((s) => s < 100).length, `shares seen: ${shares.join(" ")}`).toBeGreaterThanOrEqual(5);
    // Most of the way is seen, not a jump from the start to the end.
    expect(shares.filter((s) => s >= 10 && s <= 90).length, `shares seen: ${shares.join(" ")}`).toBeGreaterThanOrEqual(
      3,
    );
  });
});
