import { expect, test } from "./agent";

declare global {
  interface Window {
    agentBridge: {
      call(method: string, ...args: unknown[]): Promise<unknown>;
      on(event: string, fn: (payload: unknown) => void): () => void;
      environment(): Promise<{ platform: string }>;
    };
    seen: Record<string, unknown[]>;
  }
}

test("the page reaches the core through the web shell", async ({ page, agent }) => {
  await page.goto(agent.url);
  await expect(page).toHaveTitle("Tavrix Sync Agent");
  // The sign-in screen's GetAppInfo call came back with the build's version.
  await expect(page.getByText(/^Sync Agent v\d+\.\d+\.\d+/)).toBeVisible();

  const answers = await page.evaluate(async () => {
    const b = window.agentBridge;
    const text = (p: Promise<unknown>) =>
      p.then(
        (v) => ({ ok: true, v }),
        (e: Error) => ({ ok: false, v: e.message }),
      );
    return {
      info: await text(b.call("GetAppInfo")),
      status: await text(b.call("GetSyncStatus")),
      unknown: await text(b.call("NoSuchMethod")),
      badArgs: await text(b.call("SetServerURL", 42)),
      environment: await text(b.environment()),
    };
  });
  expect(answers.info).toEqual({ ok: true, v: expect.objectContaining({ platform: "linux", isDev: false }) });
  expect(answers.status).toEqual({ ok: true, v: expect.objectContaining({ phase: "", tooLarge: null }) });
  expect(answers.unknown).toEqual({ ok: false, v: 'unknown method "NoSuchMethod"' });
  expect(answers.badArgs).toEqual({ ok: false, v: "argument 1 of SetServerURL must be a string, got number" });
  expect(answers.environment.ok).toBe(false);
});

test("events reach every subscribed handler until it unsubscribes", async ({ page, agent }) => {
  await page.goto(agent.url);
  await page.evaluate(() => {
    window.seen = { kept: [], dropped: [] };
    window.agentBridge.on("sync:job-progress", (p) => window.seen.kept.push(p));
    const off = window.agentBridge.on("sync:job-progress", (p) => window.seen.dropped.push(p));
    off();
  });
  // Events are not replayed, so emit until the stream is up and one arrives.
  await expect(async () => {
    await page.evaluate(() =>
      window.agentBridge.call("EmitTestEvent", "sync:job-progress", { id: "job-1", status: "pending" }),
    );
    expect(await page.evaluate(() => window.seen.kept.length)).toBeGreaterThan(0);
  }).toPass();
  expect(await page.evaluate(() => window.seen.kept[0])).toEqual({ id: "job-1", status: "pending" });
  expect(await page.evaluate(() => window.seen.dropped)).toEqual([]);
});
