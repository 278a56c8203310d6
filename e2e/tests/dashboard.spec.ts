import type { Page } from "@playwright/test";
import { simulatorsMissing, skipReason, expect, test, type CloudSim } from "./stack";
import { cardTitle, cloudAdmin, daysAgo, openDashboard, post, shootBoth, statusCard, tallyFault } from "./page";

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
  const { companyId } = await page.evaluate(() => window.agentBridge!.call("ResolveCompany") as Promise<{ companyId: string }>);
  const res = await fetch(`${cloud.url}/__admin/companies/${companyId}/sync-state`, {
    method: "PUT",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ lastSyncDate }),
  });
  expect(res.ok).toBe(true);
  await page.reload();
}

test("Sync now shows the initializing state at once, and Cancel ends the run", async ({ page, agent, cloud, tally }) => {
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

test("the card asks for Tally, then for an open company, before offering the first sync", async ({ page, agent, cloud, tally }) => {
  // Tally behind a modal dialog: the connection check stays open.
  await tallyFault(tally, { mode: "dialog" });
  await openDashboard(page, agent, cloud);
  await expect(cardTitle(page)).toHaveText("Checking Tally…");
  await expect(statusCard(page)).toContainText("This usually takes a few seconds.");
  await shootBoth(page, "dashboard-checking");

  // The dialog closes on Tally's start screen, with no company open.
  await tallyFault(tally, { mode: "no_company" });
  await expect(cardTitle(page)).toHaveText("Open your company in Tally");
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
  await tallyFault(tally, { mode: "none" });
  await expect(cardTitle(page)).toHaveText("Saved locally — upload pending");
  await expect(statusCard(page)).toContainText("Your data is queued on this computer and uploads with the next sync.");
  await expect(page.getByText("1 export queued offline — they upload on the next sync.")).toBeVisible();
  await shootBoth(page, "dashboard-queued");

  await expect.poll(() => fetch(`${cloud.url}/api/health`).then(() => true, () => false), { timeout: 15_000 }).toBe(true);
  await statusCard(page).getByRole("button", { name: "Retry sync" }).click();
  await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 45_000 });
  await expect(page.getByText(/queued offline/)).toHaveCount(0);
});
