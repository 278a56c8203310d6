import { simulatorsMissing, skipReason, expect, signIn, test } from "./stack";

test.skip(simulatorsMissing.length > 0, skipReason);

declare global {
  interface Window {
    seenEvents: { name: string; payload: Record<string, unknown> }[];
  }
}

test("a sync started through the bridge moves April's vouchers and reports each step", async ({
  page,
  agent,
  cloud,
}) => {
  await page.goto(agent.url);
  await signIn(page, cloud);

  const started = await page.evaluate(async () => {
    window.seenEvents = [];
    for (const name of ["sync:state", "sync:job-progress", "sync:transfer"]) {
      window.agentBridge.on(name, (p) => window.seenEvents.push({ name, payload: p as Record<string, unknown> }));
    }
    const company = (await window.agentBridge.call("ResolveCompany")) as { companyId: string };
    await window.agentBridge.call("StartDayBookSync", company.companyId, "2025-04-01", "2025-04-30");
    const second = await window.agentBridge.call("StartDayBookSync", company.companyId, "", "").then(
      () => "started",
      (e: Error) => e.message,
    );
    return { company: company.companyId, second };
  });
  expect(started.second).toBe("a sync is already running");

  await expect
    .poll(
      async () => ((await page.evaluate(() => window.agentBridge.call("GetSyncStatus"))) as { phase: string }).phase,
      {
        timeout: 60_000,
      },
    )
    .toMatch(/^(done|error)$/);
  const status = (await page.evaluate(() => window.agentBridge.call("GetSyncStatus"))) as {
    phase: string;
    pass: string;
    detail: string;
    totals: { created: number; chunksUploaded: number };
  };
  expect(status.detail).toBe("");
  expect(status.phase).toBe("done");
  expect(status.pass).toBe("gap");
  expect(status.totals.chunksUploaded).toBe(1);
  expect(status.totals.created).toBeGreaterThan(0);

  // The event stream carried the same run, in step order.
  await expect
    .poll(() => page.evaluate(() => window.seenEvents.filter((e) => e.name === "sync:state").at(-1)?.payload.phase))
    .toBe("done");
  const events = await page.evaluate(() => window.seenEvents);
  const phases = events.filter((e) => e.name === "sync:state").map((e) => e.payload.phase);
  expect(phases).toEqual(["exporting", "uploading", "importing", "done"]);
  expect(events.some((e) => e.name === "sync:job-progress")).toBe(true);

  const history = (await page.evaluate((id) => window.agentBridge.call("GetSyncHistory", id), started.company)) as {
    status: string;
  }[];
  expect(history.map((r) => r.status)).toEqual(["done"]);
});
