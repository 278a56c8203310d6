// The Imports view in Chromium over a thousand imports: the page as built,
// a stand-in core answering from memory, and the time from a search or
// filter change to the next painted frame. Prints one line per action:
// "name median-ms max-ms".
import { createRequire } from "node:module";
import { readFile } from "node:fs/promises";
import path from "node:path";

// Playwright comes from the browser tests' own packages.
const { chromium } = createRequire(path.join(process.env.E2E_DIR, "package.json"))("playwright");

const dist = process.argv[2];
const day = 86_400_000;
const now = Date.now();
const jobs = Array.from({ length: 1000 }, (_, i) => {
  const from = new Date(now - (i + 1) * 3 * day).toISOString().slice(0, 10);
  const to = new Date(now - i * 3 * day).toISOString().slice(0, 10);
  const failed = i % 37 === 0;
  const flagged = !failed && i % 11 === 0;
  return {
    id: `job-${i}`, tallyCompanyId: "c1", fileName: i % 5 === 0 ? `upload-${i}.xml` : `daybook-${from}-${to}.xml`,
    status: failed ? "failed" : "done", totalParsed: 120, processed: 120, created: 100, updated: 10,
    skippedNoParty: flagged ? 4 : 0, skippedUnchanged: 6, skippedOtherTypes: 0, error: failed ? "import failed" : "",
    flagged, source: i % 5 === 0 ? "web" : "agent", syncRunId: i % 5 === 0 ? "" : `run-${Math.floor(i / 2)}`,
    summary: { byType: { Sales: 60, Receipt: 40 }, dateRange: { from, to },
      noPartyDateRange: flagged ? { from, to } : { from: "", to: "" }, cancelledSkipped: 0, missingParties: null },
    createdAt: new Date(now - i * 3 * day).toISOString(), updatedAt: new Date(now - i * 3 * day).toISOString(),
  };
});

const answers = {
  GetAuthStatus: { signedIn: true, email: "bench@tavrix.test", name: "Bench", role: "owner" },
  GetAppInfo: { version: "v0.8.7", platform: "linux" },
  CheckTallyConnection: { status: "connected", product: "Tally", version: "", company: "Demo Traders", detail: "" },
  GetTallyConfig: { host: "127.0.0.1", port: 9000 },
  ResolveCompany: { companyId: "c1", companyName: "Demo Traders", created: false },
  ListImports: jobs,
  GetPendingUploadCount: 0,
  GetSyncStatus: { phase: "" },
  GetAutoSync: { enabled: false, intervalMinutes: 30, nextRunAt: "", paused: "" },
};

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
await page.addInitScript((table) => {
  window.agentBridge = {
    call: async (method) => (method in table ? table[method] : null),
    on: () => () => {},
    environment: async () => ({ platform: "web" }),
    minimise() {}, toggleMaximise() {}, quit() {},
  };
}, answers);
await page.route("http://page.test/**", async (route) => {
  const rel = new URL(route.request().url()).pathname.replace(/^\/$/, "/index.html");
  const body = await readFile(path.join(dist, rel)).catch(() => null);
  if (!body) return route.fulfill({ status: 404 });
  const type = rel.endsWith(".js") ? "text/javascript" : rel.endsWith(".css") ? "text/css"
    : rel.endsWith(".html") ? "text/html" : "application/octet-stream";
  return route.fulfill({ body, contentType: type });
});
await page.goto("http://page.test/");
await page.getByRole("button", { name: "Imports" }).first().click();
await page.getByLabel("Search imports").waitFor();
await page.getByText("Day book", { exact: false }).first().waitFor();

// Time from the change to the frame after React has committed it.
async function timed(action) {
  const ms = [];
  for (let i = 0; i < 12; i++) {
    ms.push(await page.evaluate(action));
  }
  ms.sort((a, b) => a - b);
  return [ms[Math.floor(ms.length / 2)], ms[ms.length - 1]];
}
const search = `(async () => {
  const input = document.querySelector('input[aria-label="Search imports"]');
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const next = input.value ? "" : "upload-1";
  const t0 = performance.now();
  set.call(input, next);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  return performance.now() - t0;
})()`;
const filter = `(async () => {
  const buttons = [...document.querySelectorAll('[aria-label="Filter"] button')];
  const pressed = buttons.find((b) => b.getAttribute("aria-pressed") === "true");
  const next = buttons.find((b) => b !== pressed && (pressed.textContent.startsWith("All") ? b.textContent.startsWith("Failed") : b.textContent.startsWith("All")));
  const t0 = performance.now();
  next.click();
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  return performance.now() - t0;
})()`;
const [sMed, sMax] = await timed(search);
const [fMed, fMax] = await timed(filter);
console.log(`search ${sMed.toFixed(1)} ${sMax.toFixed(1)}`);
console.log(`filter ${fMed.toFixed(1)} ${fMax.toFixed(1)}`);
await browser.close();
