import { existsSync } from "node:fs";
import path from "node:path";
import { simulatorsMissing, skipReason, expect, signIn, test } from "./stack";

test.skip(simulatorsMissing.length > 0, skipReason);

// The interval is shortened for this flow only, through the web shell's
// test setting; the page still shows the chosen preference.
const daysAgo = (n: number) => new Date(Date.now() - n * 86_400_000).toISOString().slice(0, 10);
test.use({ agentArgs: ["--test-auto-sync-interval", "2"], tallySpan: { from: daysAgo(20), to: daysAgo(0) } });

test("automatic sync, once switched on, starts a run by itself", async ({ page, agent, cloud, home }) => {
  await page.goto(agent.url);
  await signIn(page, cloud);
  await expect(page.getByTestId("auto-sync-line")).toHaveCount(0);

  await page.getByRole("navigation").getByRole("button", { name: "Settings" }).click();
  // Start at login belongs to the desktop window; the web shell has none.
  await expect(page.getByRole("region", { name: "Automatic sync" })).toBeVisible();
  await expect(page.getByRole("switch", { name: "Start at login" })).toHaveCount(0);
  const panel = page.getByRole("region", { name: "Automatic sync" });
  const toggle = panel.getByRole("switch", { name: "Sync automatically" });
  await expect(toggle).not.toBeChecked();
  await panel.getByLabel("Every").selectOption("15");
  await toggle.click();
  await expect(toggle).toBeChecked();
  // Its own file; config.json is left as it was.
  expect(existsSync(path.join(home, ".config", "TavrixSyncAgent", "preferences.json"))).toBe(true);

  // Nobody presses "Sync now": the run starts and ends on its own.
  await page.getByRole("navigation").getByRole("button", { name: "Dashboard" }).click();
  await expect(page.getByTestId("auto-sync-line")).toHaveText(/^Auto-sync every 15 min/);
  await expect(page.getByRole("button", { name: /^Last sync: [\d,]+ vouchers?/ })).toBeVisible({ timeout: 60_000 });
  await expect(page.getByRole("heading", { name: "All caught up" })).toBeVisible();
  await expect(page.getByLabel("Last sync", { exact: true })).not.toHaveText("Never");
  await expect(page.getByTestId("auto-sync-line")).toHaveText(/^Auto-sync every 15 min · (next at|paused)/);
});
