import type { Page } from "@playwright/test";
import { simulatorsMissing, skipReason, expect, test, type CloudSim } from "./stack";
import {
  cardTitle,
  companyId,
  daysAgo,
  holdExports,
  openDashboard,
  releaseExports,
  shootBoth,
  statusCard,
  syncStatus,
} from "./page";

test.skip(simulatorsMissing.length > 0, skipReason);

// The organisation was created when Tally's books start, and Tally holds
// vouchers up to today: a first sync covers every day of the span.
const first = daysAgo(12);
test.use({ tallySpan: { from: first, to: daysAgo(0), perDay: 20 }, orgCreated: first });

const coverage = (page: Page) => page.getByRole("region", { name: "Coverage" });
const gapsList = (page: Page) => coverage(page).getByRole("list", { name: "Possible gaps" });
const gapsHeading = (page: Page) => coverage(page).getByRole("heading", { name: /^Possible gaps/ });

// Dates as the page prints them, formatted by the browser itself.
const inPage = (page: Page, iso: string, long = false) =>
  page.evaluate(
    ([iso, long]) => {
      const [y, m, d] = (iso as string).split("-").map(Number);
      const opts: Intl.DateTimeFormatOptions = long
        ? { month: "long", year: "numeric" }
        : { day: "numeric", month: "short", year: "numeric" };
      return new Intl.DateTimeFormat("en-IN", opts).format(new Date(y, m - 1, d));
    },
    [iso, long] as const,
  );

interface Coverage {
  days: { date: string; count: number }[];
}
const readCoverage = (page: Page, company: string) =>
  page.evaluate((id) => window.agentBridge!.call("GetDayBookCoverage", id) as Promise<Coverage>, company);

async function deleteDay(cloud: CloudSim, company: string, day: string) {
  const res = await fetch(`${cloud.url}/__admin/companies/${company}/days/${day}`, { method: "DELETE" });
  expect(res.ok, await res.text()).toBe(true);
}

// Shows the month holding `day`: the card opens on the cursor's month.
async function showMonthOf(page: Page, day: string) {
  const heading = await inPage(page, day, true);
  for (let i = 0; i < 2 && !(await coverage(page).getByRole("grid", { name: heading }).isVisible()); i++) {
    await coverage(page).getByRole("button", { name: "Previous month" }).click();
  }
  await expect(coverage(page).getByRole("grid", { name: heading })).toBeVisible();
}

// The run that was started, held at its first export: the card's range
// text and the core's own state, then released to finish.
async function expectRun(page: Page, tally: Parameters<typeof holdExports>[0], range: string, core: object) {
  await expect(cardTitle(page)).toHaveText("Reading vouchers from Tally…");
  await expect(statusCard(page).locator("[data-selectable]").first()).toHaveText(range);
  expect(await syncStatus(page)).toMatchObject({ phase: "exporting", ...core });
  await releaseExports(tally);
  await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 30_000 });
}

test("the coverage card shows covered days, finds gaps and syncs them, and confirms a full resync", async ({
  page,
  agent,
  cloud,
  tally,
}) => {
  const today = daysAgo(0);
  await openDashboard(page, agent, cloud);
  await expect(coverage(page)).toContainText("· nothing synced yet");
  await expect(coverage(page).getByRole("button", { name: "Full resync" })).toBeDisabled();
  await statusCard(page).getByRole("button", { name: "Start first sync" }).click();
  await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 30_000 });

  // Every day the server holds is drawn with its count; the cursor is today.
  const company = await companyId(page);
  const held = (await readCoverage(page, company)).days;
  expect(held.map((d) => d.date)).toContain(first);
  await expect(coverage(page)).toContainText(`· synced through ${await inPage(page, today)} · edit id`);
  await expect(gapsHeading(page)).toHaveText("Possible gaps (0)");
  await expect(coverage(page)).toContainText("Every day inside the synced window has vouchers — no gaps.");
  const month = today.slice(0, 7);
  for (const d of held.filter((d) => d.date.startsWith(month))) {
    const label = `${await inPage(page, d.date)} — ${d.count} ${d.count === 1 ? "voucher" : "vouchers"}`;
    const cell = coverage(page).getByRole("gridcell", { name: label, exact: true });
    await expect(cell).toHaveAttribute("data-tone", d.count >= 50 ? "strong" : d.count >= 10 ? "medium" : "light");
  }
  const todayCell = coverage(page).getByRole("gridcell", { name: new RegExp(`^${await inPage(page, today)} — `) });
  await expect(todayCell).toHaveClass(/ring-primary/);
  // Days after the cursor lie outside the synced window.
  if (daysAgo(-1).startsWith(month)) {
    await expect(
      coverage(page).getByRole("gridcell", { name: `${await inPage(page, daysAgo(-1))} — none` }),
    ).toHaveAttribute("data-tone", "muted");
  }

  // A day the server forgot becomes a gap; its Sync re-reads exactly that day.
  const lost = daysAgo(5);
  await deleteDay(cloud, company, lost);
  await page.reload();
  await expect(gapsHeading(page)).toHaveText("Possible gaps (1)");
  const lostText = await inPage(page, lost);
  await expect(gapsList(page).getByRole("listitem")).toHaveText([`${lostText} · 1dSync`]);
  await showMonthOf(page, lost);
  await expect(
    coverage(page).getByRole("gridcell", { name: `${lostText} — no vouchers (inside synced window)` }),
  ).toHaveAttribute("data-tone", "gap");

  await holdExports(tally);
  await gapsList(page).getByRole("button", { name: "Sync" }).click();
  await expectRun(page, tally, lost, { pass: "gap", fromDate: lost, toDate: lost });
  await expect(gapsHeading(page)).toHaveText("Possible gaps (0)");

  // Two gaps: "Sync all" spans from the first to the last in one run.
  const [early, late] = [daysAgo(9), daysAgo(3)];
  await deleteDay(cloud, company, early);
  await deleteDay(cloud, company, late);
  await page.reload();
  await expect(gapsHeading(page)).toHaveText("Possible gaps (2)");
  await expect(gapsList(page).getByRole("listitem")).toHaveText([
    `${await inPage(page, early)} · 1dSync`,
    `${await inPage(page, late)} · 1dSync`,
  ]);
  await coverage(page).scrollIntoViewIfNeeded();
  await shootBoth(page, "calendar-gaps", coverage(page));

  await holdExports(tally);
  await coverage(page).getByRole("button", { name: "Sync all" }).click();
  await expectRun(page, tally, `${early} → ${late}`, { pass: "gap", fromDate: early, toDate: late });
  await expect(gapsHeading(page)).toHaveText("Possible gaps (0)");
  expect((await readCoverage(page, company)).days).toEqual(held);

  // A full resync asks first; Cancel only closes the question.
  const confirm = coverage(page).getByRole("group", { name: "Confirm full resync" });
  await coverage(page).getByRole("button", { name: "Full resync" }).click();
  await expect(confirm).toContainText("Re-reads all history; unchanged periods skip.");
  await confirm.getByRole("button", { name: "Cancel" }).click();
  await expect(confirm).toHaveCount(0);
  await coverage(page).getByRole("button", { name: "Full resync" }).click();
  await shootBoth(page, "calendar-confirm", coverage(page));

  // Confirm runs from the first covered day with no end date: up to today.
  // The server finds every voucher unchanged.
  await holdExports(tally);
  await confirm.getByRole("button", { name: "Confirm" }).click();
  await expect(confirm).toHaveCount(0);
  await expectRun(page, tally, `${first} → ${today}`, { pass: "full", fromDate: first, toDate: today });
  await expect(statusCard(page)).toContainText(/0 new · [\d,]+ unchanged\./);
});
