import type { Locator, Page } from "@playwright/test";
import { expect, shoot, signIn, type CloudSim, type TallySim } from "./stack";

// Helpers shared by the page flows: simulator switches, the Dashboard's
// status card, the core's state read through the page's bridge.

// Local ISO date n days before today, as the agent plans its span.
export function daysAgo(n: number): string {
  const d = new Date();
  d.setDate(d.getDate() - n);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

export async function post(url: string, body: unknown, method = "POST") {
  const res = await fetch(url, { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  expect(res.ok, `${url}: ${await res.text()}`).toBe(true);
}
export const tallyFault = (tally: TallySim, body: { mode: string } & Record<string, string | number>) =>
  post(`${tally.url}/__admin/fault`, body);
export const cloudAdmin = (cloud: CloudSim, path: string, body: unknown, method = "POST") =>
  post(`${cloud.url}/__admin/${path}`, body, method);

// Tally holds every Day Book export until released, so a run can be looked
// at while it is under way.
export const holdExports = (tally: TallySim) =>
  tallyFault(tally, { mode: "slow", delayMs: 30_000, collections: "TxDayBook" });
export const releaseExports = (tally: TallySim) => tallyFault(tally, { mode: "none" });

export const statusCard = (page: Page) => page.getByRole("region", { name: "Sync status" });
export const cardTitle = (page: Page) => statusCard(page).locator("h3");

// The page at both window widths people use; with a target, only that part.
export async function shootBoth(page: Page, name: string, target?: Locator) {
  for (const width of [1100, 900]) {
    await page.setViewportSize({ width, height: 820 });
    await shoot(page, `${name}-${width}`, target);
  }
  await page.setViewportSize({ width: 1100, height: 820 });
}

export async function openDashboard(page: Page, agent: { url: string }, cloud: CloudSim) {
  await page.setViewportSize({ width: 1100, height: 820 });
  await page.goto(agent.url);
  await signIn(page, cloud);
}

export interface CoreSyncState {
  runId: string;
  phase: string;
  pass: string;
  fromDate: string;
  toDate: string;
  detail: string;
  totals: Record<string, number>;
}
export const syncStatus = (page: Page) =>
  page.evaluate(() => window.agentBridge!.call("GetSyncStatus") as Promise<CoreSyncState>);

// The server's ID of the company open in Tally.
export async function companyId(page: Page): Promise<string> {
  const c = await page.evaluate(() => window.agentBridge!.call("ResolveCompany") as Promise<{ companyId: string }>);
  return c.companyId;
}

// A bearer token of the demo account, for the service's own endpoints.
export async function cloudToken(cloud: CloudSim): Promise<string> {
  const res = await fetch(`${cloud.url}/api/auth/sign-in/email`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: cloud.email, password: cloud.password }),
  });
  expect(res.ok).toBe(true);
  return ((await res.json()) as { token: string }).token;
}
