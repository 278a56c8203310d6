import { simulatorsMissing, skipReason, expect, signIn, test } from "./stack";

test.skip(simulatorsMissing.length > 0, skipReason);

test("a view moved to takes focus at its heading; asking for less motion stops the pulses", async ({
  page,
  agent,
  cloud,
}) => {
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(agent.url);
  await signIn(page, cloud);
  const nav = page.getByRole("navigation", { name: "Views" });

  await nav.getByRole("button", { name: "Settings" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Settings" })).toBeFocused();
  // From inside a view too: the Dashboard's own link to Imports.
  await nav.getByRole("button", { name: "Dashboard" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Dashboard" })).toBeFocused();
  await page.getByRole("main").getByRole("button", { name: "Imports", exact: true }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Imports" })).toBeFocused();

  // The connected dot's ping runs once and stops; without the preference it
  // runs on.
  const ping = page.locator(".animate-ping").first();
  await expect(ping).toBeAttached();
  const runs = () => ping.evaluate((el) => getComputedStyle(el).animationIterationCount);
  expect(await runs()).toBe("1");
  await page.emulateMedia({ reducedMotion: "no-preference" });
  expect(await runs()).toBe("infinite");
});
