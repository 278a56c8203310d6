import type { Locator, Page } from "@playwright/test";
import { simulatorsMissing, skipReason, expect, test } from "./stack";
import { openDashboard, tallyFault } from "./page";

test.skip(simulatorsMissing.length > 0, skipReason);

const nav = (page: Page, view: string) => page.getByRole("navigation").getByRole("button", { name: view });
const dotColour = (place: Locator) =>
  place
    .locator(".rounded-full")
    .last()
    .evaluate((el) => getComputedStyle(el).backgroundColor);

test("Tally going offline while Imports is shown reaches the Activity Log; the tile names the status by its dot", async ({
  page,
  agent,
  cloud,
  tally,
}) => {
  // The page's clock, so a minute can pass at once.
  await page.clock.install();
  await openDashboard(page, agent, cloud);
  const tile = page.getByLabel("Tally company").locator("..");
  const sidebar = page.getByRole("button", { name: "Connection status — open settings" });
  await expect(tile).toContainText("Tally connection");
  await expect(tile).toContainText("Connected");
  await expect(sidebar).toContainText("Connected");
  const connected = await dotColour(tile);
  expect(connected).toBe(await dotColour(sidebar));

  await nav(page, "Imports").click();
  await expect(page.getByRole("heading", { name: "Imports", exact: true })).toBeVisible();
  // Another program answers at Tally's port from now on.
  await tallyFault(tally, { mode: "not_tally" });
  // A minute on, the user comes back to the window: the status read has
  // gone stale and is read again.
  await page.clock.setSystemTime(Date.now() + 65_000);
  await page.evaluate(() => window.dispatchEvent(new Event("visibilitychange")));
  await expect(sidebar).toContainText("Offline");
  await expect(page.getByRole("heading", { name: "Imports", exact: true })).toBeVisible();

  await nav(page, "Activity Log").click();
  const company = tally.company.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  await expect(page.getByRole("listitem")).toHaveText([
    /^Tally is unreachable\d/,
    new RegExp(`^Connected to ${company}\\d`),
  ]);

  await nav(page, "Dashboard").click();
  await expect(tile).toContainText("Offline");
  await expect(page.getByLabel("Tally company")).toHaveText("—");
  const offline = await dotColour(tile);
  expect(offline).toBe(await dotColour(sidebar));
  expect(offline).not.toBe(connected);
});
