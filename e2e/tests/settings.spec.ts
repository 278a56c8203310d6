import { simulatorsMissing, skipReason, closedPort, expect, shoot, signIn, test } from "./stack";

test.skip(simulatorsMissing.length > 0, skipReason);

test("Settings shows Tally, and saved addresses reach the Activity Log", async ({ page, agent, cloud, tally }) => {
  await page.setViewportSize({ width: 1100, height: 800 });
  await page.goto(agent.url);
  await signIn(page, cloud);
  await page.getByRole("navigation").getByRole("button", { name: "Settings" }).click();

  const panel = page.getByRole("region", { name: "Tally Connection" });
  await expect(panel.getByText("Connected", { exact: true })).toBeVisible();
  await expect(panel.getByText(tally.company)).toBeVisible();
  await expect(panel.getByText(`127.0.0.1:${tally.port}`)).toBeVisible();
  await shoot(page, "settings");

  // Same Tally under another name: still connected, and the change is logged.
  await page.getByRole("button", { name: "Edit" }).click();
  await expect(page.getByLabel("Host")).toBeFocused();
  await page.getByLabel("Host").fill("localhost");
  await page.getByRole("button", { name: "Save & test" }).click();
  await expect(page.getByLabel("Host")).toBeHidden();
  await expect(panel.getByText(`localhost:${tally.port}`)).toBeVisible();

  // Nobody answers here: saved all the same, with a note.
  const dead = await closedPort();
  await page.getByRole("button", { name: "Edit" }).click();
  await expect(page.getByLabel("Host")).toHaveValue("localhost");
  await page.getByLabel("Port").fill(String(dead));
  await page.getByRole("button", { name: "Save & test" }).click();
  await expect(page.getByText("Settings saved — Tally isn't reachable there yet.", { exact: false })).toBeVisible();
  await expect(panel.getByText("Not connected")).toBeVisible();

  await page.getByRole("navigation").getByRole("button", { name: "Activity Log" }).click();
  await expect(page.getByText(`Configuration updated to localhost:${tally.port}`)).toBeVisible();
  await expect(page.getByText(`Configuration updated to localhost:${dead}`)).toBeVisible();
});

test("changing the server asks first and ends on the sign-in screen", async ({ page, agent, cloud }) => {
  await page.goto(agent.url);
  await signIn(page, cloud);
  await page.getByRole("navigation").getByRole("button", { name: "Settings" }).click();

  const field = page.getByLabel("Server URL");
  await expect(field).toHaveValue(cloud.url);
  await expect(page.getByRole("button", { name: "Save", exact: true })).toBeDisabled();

  // Spaces around the current address change nothing.
  await field.fill(`  ${cloud.url}  `);
  await expect(page.getByRole("button", { name: "Save", exact: true })).toBeDisabled();

  const other = `http://127.0.0.1:${await closedPort()}`;
  await field.fill(other);
  await page.getByRole("button", { name: "Save", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Change server?" });
  await expect(dialog).toContainText(`You'll be signed out and must sign in again on ${other}.`);

  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect(dialog).toBeHidden();
  await expect(page.getByRole("button", { name: "Log out" })).toBeVisible();

  await page.getByRole("button", { name: "Save", exact: true }).click();
  await dialog.getByRole("button", { name: "Change server" }).click();
  await expect(page.getByRole("heading", { name: "Welcome back" })).toBeVisible();
});
