import { spawn, spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import path from "node:path";
import {
  bin,
  simulatorsMissing,
  skipReason,
  expect,
  signIn,
  test,
  type Agent,
  type CloudSim,
  type TallySim,
} from "./stack";
import { cardTitle, cloudToken, companyId, daysAgo, holdExports, releaseExports, statusCard } from "./page";

test.skip(simulatorsMissing.length > 0, skipReason);

// Inside the span an ordinary run covers, from the organisation's creation.
test.use({ tallySpan: { from: daysAgo(20), to: daysAgo(0) } });

interface Finished {
  code: number | null;
  stdout: string;
  stderr: string;
}

// tavrix-sync-agent-web --sync-once against the agent's home folder, its
// output not a terminal. onLine sees each line of standard output.
function syncOnce(
  agent: Agent,
  onLine?: (line: string, signal: (s: NodeJS.Signals) => void) => void,
): Promise<Finished> {
  const child = spawn(bin.agent, ["--sync-once"], {
    env: agent.env,
    cwd: agent.cwd,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d: Buffer) => {
    const text = d.toString();
    stdout += text;
    for (const line of text.split("\n").filter(Boolean)) onLine?.(line, (s) => child.kill(s));
  });
  child.stderr.on("data", (d: Buffer) => (stderr += d.toString()));
  return new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("close", (code) => resolve({ code, stdout, stderr }));
  });
}

async function tallyVouchers(tally: TallySim): Promise<number> {
  const res = await fetch(`${tally.url}/__admin/state`);
  return ((await res.json()) as { vouchers: number }).vouchers;
}

// Vouchers the cloud holds for a company, summed over its coverage days.
async function cloudVouchers(cloud: CloudSim, company: string): Promise<number> {
  const res = await fetch(`${cloud.url}/api/org/tally/day-book/coverage?companyId=${encodeURIComponent(company)}`, {
    headers: { Authorization: `Bearer ${await cloudToken(cloud)}` },
  });
  expect(res.ok).toBe(true);
  const { data } = (await res.json()) as { data: { days: { count: number }[] } };
  return data.days.reduce((n, d) => n + d.count, 0);
}

test("a session saved by the page survives a restart of the agent", async ({ page, agent, cloud }) => {
  await page.goto(agent.url);
  await signIn(page, cloud);
  await agent.restart();
  await page.goto(agent.url);
  await expect(page.getByRole("button", { name: "Log out" })).toBeVisible();
  await expect(page.getByLabel("Email")).toHaveCount(0);
});

test("--sync-once runs one sync with the stored session, is cancelled by a signal and refuses when signed out", async ({
  page,
  agent,
  cloud,
  tally,
}) => {
  await page.goto(agent.url);
  await signIn(page, cloud);
  await expect(statusCard(page).getByRole("button", { name: "Start first sync" })).toBeVisible();
  const company = await companyId(page);
  await agent.stop();

  // Interrupted while Tally holds the first export: cancelled, exit 1.
  await holdExports(tally);
  const cancelled = await syncOnce(agent, (line, signal) => {
    if (line.startsWith("Reading vouchers from Tally")) signal("SIGINT");
  });
  await releaseExports(tally);
  expect(cancelled.stderr).toMatch(/Sync cancelled\.\n$/);
  expect(cancelled.code).toBe(1);
  expect(await cloudVouchers(cloud, company)).toBe(0);

  const run = await syncOnce(agent);
  expect(run.stderr).toBe("");
  expect(run.code).toBe(0);
  const lines = run.stdout.trimEnd().split("\n");
  // One line per step of each chunk, the last chunk ending today.
  const lastChunk = (step: string) =>
    expect.stringMatching(new RegExp(`^${step} · \\d{4}-\\d{2}-\\d{2} to ${daysAgo(0)}$`));
  expect(lines).toContainEqual(lastChunk("Reading vouchers from Tally"));
  expect(lines).toContainEqual(lastChunk("Uploading to Tavrix"));
  expect(lines).toContainEqual(lastChunk("Importing on the server"));
  expect(run.stdout, "no bar off a terminal").not.toMatch(/\r|\[#/);
  const summary = /^Done in \d+s: (\d+) vouchers created, 0 updated · \d+ uploads?, 0 unchanged$/.exec(
    lines.at(-1) ?? "",
  );
  expect(summary, lines.at(-1)).not.toBeNull();
  // Every voucher the run created is in the cloud.
  const created = Number(summary![1]);
  expect(created).toBeGreaterThan(0);
  expect(created).toBeLessThanOrEqual(await tallyVouchers(tally));
  expect(await cloudVouchers(cloud, company)).toBe(created);

  // Signed out through the page: the one-shot run cannot start.
  await agent.restart();
  await page.goto(agent.url);
  await page.getByRole("button", { name: "Log out" }).click();
  await expect(page.getByLabel("Email")).toBeVisible();
  await agent.stop();
  const refused = await syncOnce(agent);
  expect(refused).toEqual({
    code: 2,
    stdout: "",
    stderr: "Not signed in: sign in once in the agent's window, then run this again.\n",
  });
});

test("--sync-once ends cleanly, run after run", async ({ page, agent, cloud }) => {
  test.setTimeout(300_000);
  await page.goto(agent.url);
  await signIn(page, cloud);
  await expect(statusCard(page).getByRole("button", { name: "Start first sync" })).toBeVisible();
  await agent.stop();
  // Each ends only once its run's threads have: no crash as the process exits.
  for (let i = 0; i < 50; i++) {
    const run = await syncOnce(agent);
    expect({ i, code: run.code, stderr: run.stderr }).toEqual({ i, code: 0, stderr: "" });
  }
});

test("a second agent on the same folder is refused while the first one's run completes", async ({
  page,
  agent,
  cloud,
  tally,
}) => {
  await page.goto(agent.url);
  await signIn(page, cloud);
  const start = statusCard(page).getByRole("button", { name: "Start first sync" });
  await expect(start).toBeVisible();
  const company = await companyId(page);
  const folder = path.join(agent.cwd, ".config", "TavrixSyncAgent");

  // The first agent's run is in the middle of an export.
  await holdExports(tally);
  await start.click();
  await expect
    .poll(async () => ((await (await fetch(`${tally.url}/__admin/state`)).json()) as { held: number }).held)
    .toBeGreaterThan(0);

  expect(await syncOnce(agent)).toEqual({
    code: 2,
    stdout: "",
    stderr: `Another Tavrix Sync Agent is using ${folder}; close it or wait for its sync, then run this again.\n`,
  });
  const shell = spawnSync(bin.agent, ["--listen", "127.0.0.1:0"], {
    env: agent.env,
    cwd: agent.cwd,
    encoding: "utf8",
    timeout: 30_000,
  });
  expect({ status: shell.status, stderr: shell.stderr }).toEqual({
    status: 2,
    stderr: `Error: another Tavrix Sync Agent is using ${folder}; close it first\n`,
  });

  // Nothing of the first agent's was touched: its export goes on to the end.
  await releaseExports(tally);
  await expect(cardTitle(page)).toHaveText("All caught up", { timeout: 45_000 });
  const held = await cloudVouchers(cloud, company);
  expect(held).toBeGreaterThan(0);
  await agent.stop();
  expect(readdirSync(path.join(folder, "spool"))).toEqual([]);
  const again = await syncOnce(agent);
  expect(again.code).toBe(0);
  expect(again.stdout).toMatch(/Done in \d+s: 0 vouchers created, 0 updated/);
  expect(await cloudVouchers(cloud, company)).toBe(held);
});
