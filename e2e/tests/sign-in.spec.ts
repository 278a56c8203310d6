import { simulatorsMissing, skipReason, expect, shoot, signIn, test } from "./stack";

test.skip(simulatorsMissing.length > 0, skipReason);

test("the demo account signs in to the signed-in layout and out again", async ({ page, agent, cloud }) => {
  await page.setViewportSize({ width: 1100, height: 720 });
  await page.goto(agent.url);
  await expect(page.getByRole("heading", { name: "Welcome back" })).toBeVisible();
  await expect(page.getByText("Tally meets")).toBeVisible();
  await expect(page.getByText(/^Sync Agent v\d+\.\d+\.\d+/)).toBeVisible();
  await shoot(page, "sign-in-1100");

  // Narrower than 1024 px the brand pane gives way.
  await page.setViewportSize({ width: 900, height: 720 });
  await expect(page.getByText("Tally meets")).toBeHidden();
  await shoot(page, "sign-in-900");
  await page.setViewportSize({ width: 1100, height: 720 });

  await signIn(page, cloud);
  const nav = page.getByRole("navigation");
  for (const label of ["Dashboard", "Imports", "Activity Log", "Settings"]) {
    await expect(nav.getByRole("button", { name: label })).toBeVisible();
  }
  await expect(nav.getByRole("button", { name: "Dashboard" })).toHaveAttribute("aria-current", "page");
  await expect(page.getByText(cloud.email)).toBeVisible();
  await expect(page.getByRole("button", { name: "Connection status — open settings" })).toContainText("Connected");
  await shoot(page, "signed-in");

  await page.getByRole("button", { name: "Log out" }).click();
  await expect(page.getByRole("heading", { name: "Welcome back" })).toBeVisible();
});

test("a wrong password shows the server's message", async ({ page, agent, cloud }) => {
  await page.goto(agent.url);
  await page.getByLabel("Email").fill(cloud.email);
  await page.getByLabel("Password", { exact: true }).fill(`${cloud.password}-wrong`);
  await page.getByRole("button", { name: "Sign in" }).click();
  await expect(page.getByRole("alert")).toHaveText("⚠Invalid email or password");
  await expect(page.getByRole("heading", { name: "Welcome back" })).toBeVisible();
});
