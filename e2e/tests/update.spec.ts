import { simulatorsMissing, skipReason, expect, signIn, shoot, test } from "./stack";

test.skip(simulatorsMissing.length > 0, skipReason);

test("a minimum above this version shows only the update-required screen", async ({ page, agent, manifest }) => {
  manifest.set({ version: "v99.0.0", minimumVersion: "v99.0.0", notes: "Sync protocol 2." });
  await page.goto(agent.url);
  await expect(page.getByRole("heading", { name: "Update required" })).toBeVisible();
  await expect(page.getByText("This version can no longer sync with Tavrix. Update to continue.")).toBeVisible();
  await expect(page.getByText("v99.0.0")).toBeVisible();
  await expect(page.getByText("Sync protocol 2.")).toBeVisible();
  await expect(page.getByRole("button", { name: "Download update" })).toBeVisible();
  await expect(page.getByRole("button", { name: "Close app" })).toBeVisible();
  // Not even the sign-in form is reachable.
  await expect(page.getByRole("heading", { name: "Welcome back" })).toHaveCount(0);
  await shoot(page, "update-required");
});

test("an optional version offers a strip that stays dismissed", async ({ page, agent, manifest, cloud }) => {
  manifest.set({ version: "v99.1.0", notes: "Faster imports." });
  await page.goto(agent.url);
  await signIn(page, cloud);

  const strip = page.getByText("Version v99.1.0 is available");
  await expect(strip).toBeVisible();
  await expect(page.getByText("— Faster imports.")).toBeVisible();

  await page.getByRole("button", { name: "How to update" }).click();
  const dialog = page.getByRole("dialog", { name: "Update to v99.1.0" });
  await expect(dialog).toContainText("Faster imports.");
  await expect(dialog.getByRole("listitem")).toHaveText([
    /Close Tavrix Sync Agent/,
    /Click Download update/,
    /Run the file you downloaded/,
    /Approve the Windows prompts/,
    /Open Tavrix Sync Agent again/,
  ]);
  await page.keyboard.press("Escape");
  await expect(dialog).toBeHidden();

  await page.getByRole("button", { name: "Dismiss update notification" }).click();
  await expect(strip).toBeHidden();
  // The core keeps the dismissal; after a reload the page reads it again.
  await page.reload();
  await expect(page.getByRole("button", { name: "Log out" })).toBeVisible();
  const status = await page.evaluate(() => window.agentBridge!.call("CheckForUpdate"));
  expect(status).toMatchObject({ state: "optional", latestVersion: "v99.1.0", dismissed: true });
  await expect(strip).toHaveCount(0);
});
