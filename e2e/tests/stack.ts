import { test as base, type Locator, type Page } from "@playwright/test";
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

// The whole product for page flows: the web shell pointed at its own Tally
// simulator, cloud simulator and release manifest, each on a loopback port,
// with a fresh home folder per test.

const buildDir = path.resolve(process.env.TAVRIX_BUILD ?? path.join(import.meta.dirname, "..", "..", "build"));
export const bin = {
  agent: path.join(buildDir, "src/main/tavrix-sync-agent-web"),
  tallySim: path.join(buildDir, "sim/tally/tally-sim"),
  cloudSim: path.join(buildDir, "sim/cloud/cloud-sim"),
};

// The page flows need both simulators; a build without them says so and
// skips rather than failing on a missing program.
export const simulatorsMissing = [bin.agent, bin.tallySim, bin.cloudSim].filter((p) => !existsSync(p));
export const skipReason = `not built: ${simulatorsMissing.map((p) => path.basename(p)).join(", ")}`;

// Where the run leaves pictures of the page for people to look at.
export const screenshots = path.resolve(import.meta.dirname, "..", "..", "screenshots");
// With a target, only that part of the page is taken.
export async function shoot(page: Page, name: string, target?: Locator) {
  mkdirSync(screenshots, { recursive: true });
  // Let entrance and view-change motion settle so the picture is the page at rest.
  await page.waitForTimeout(700);
  const file = { path: path.join(screenshots, `${name}.png`), animations: "disabled" as const };
  await (target ? target.screenshot(file) : page.screenshot(file));
}

interface Started {
  child: ChildProcess;
  lines: string[];
  match: RegExpExecArray;
}

// Starts a program and waits for the first output line that matches.
function startUntil(
  cmd: string,
  args: string[],
  pattern: RegExp,
  opts: { env?: NodeJS.ProcessEnv; cwd?: string } = {},
) {
  const child = spawn(cmd, args, { ...opts, stdio: ["ignore", "pipe", "inherit"] });
  const lines: string[] = [];
  return new Promise<Started>((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`${path.basename(cmd)} exited with ${code}:\n${lines.join("\n")}`)));
    createInterface({ input: child.stdout! }).on("line", (line) => {
      lines.push(line);
      const m = pattern.exec(line);
      if (m) resolve({ child, lines, match: m });
    });
  });
}

function stop(child: ChildProcess) {
  child.removeAllListeners("exit");
  child.kill("SIGTERM");
}

function stopAndWait(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  child.removeAllListeners("exit");
  const gone = new Promise<void>((r) => child.once("exit", () => r()));
  child.kill("SIGTERM");
  return gone;
}

export interface TallySim {
  url: string;
  port: number;
  company: string;
}

export interface CloudSim {
  url: string;
  email: string;
  password: string;
}

// A release manifest served from a loopback port; tests set its body.
export interface Manifest {
  url: string;
  set(release: { version: string; minimumVersion?: string; notes?: string } | null): void;
}

export interface Agent {
  url: string;
  // Where the save dialog writes.
  downloads: string;
  // The environment and working folder the web shell runs with, for other
  // runs of the agent against the same home folder.
  env: NodeJS.ProcessEnv;
  cwd: string;
  // Ends the web shell and waits until it has gone.
  stop(): Promise<void>;
  // Starts it again on the same home folder; url is the new page address.
  restart(): Promise<void>;
}

// The Tally simulator's company: its date span and how busy a day is.
export interface TallySpan {
  from: string;
  to: string;
  perDay?: number;
}

interface Fixtures {
  tallySpan: TallySpan;
  // The cloud organisation's creation date (yyyy-mm-dd); unset: 60 days ago.
  orgCreated: string | undefined;
  // Extra arguments for the web shell.
  agentArgs: string[];
  home: string;
  tally: TallySim;
  cloud: CloudSim;
  manifest: Manifest;
  agent: Agent;
}

// Any port nothing listens on: bound once, then released.
export async function closedPort(): Promise<number> {
  const s = createServer();
  await new Promise<void>((r) => s.listen(0, "127.0.0.1", r));
  const { port } = s.address() as AddressInfo;
  await new Promise((r) => s.close(r));
  return port;
}

export const test = base.extend<Fixtures>({
  home: async ({}, use) => {
    const home = mkdtempSync(path.join(tmpdir(), "tavrix-page-"));
    await use(home);
    rmSync(home, { recursive: true, force: true });
  },

  tallySpan: [{ from: "2025-04-01", to: "2025-04-30" }, { option: true }],
  agentArgs: [[], { option: true }],

  tally: async ({ tallySpan }, use) => {
    const perDay = tallySpan.perDay ? ["--per-day", String(tallySpan.perDay)] : [];
    const { child, match } = await startUntil(
      bin.tallySim,
      ["--listen", "127.0.0.1:0", "--from", tallySpan.from, "--to", tallySpan.to, ...perDay],
      /listening on (http:\/\/\S+) .*company (.+)\)$/,
    );
    const url = match[1];
    await use({ url, port: Number(new URL(url).port), company: match[2] });
    stop(child);
  },

  orgCreated: [undefined, { option: true }],

  cloud: async ({ home, orgCreated }, use) => {
    const dir = path.join(home, "cloud");
    mkdirSync(dir, { recursive: true });
    const password = "demo-password-e2e";
    const created = orgCreated ? ["--org-created", orgCreated] : [];
    // The account line follows the address line.
    const { child, lines, match } = await startUntil(
      bin.cloudSim,
      ["--listen", "127.0.0.1:0", "--db", path.join(dir, "cloud.db"), "--demo-password", password, ...created],
      /^demo account: (\S+)\s+password: (\S+)$/,
      { cwd: dir },
    );
    const url = lines.map((l) => /listening on (http:\/\/\S+)/.exec(l)?.[1]).find(Boolean)!;
    await use({ url, email: match[1], password: match[2] });
    stop(child);
  },

  manifest: async ({}, use) => {
    let body = "";
    const server: Server = createServer((_, res) => {
      res.writeHead(body ? 200 : 404, { "Content-Type": "application/json" });
      res.end(body);
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    const { port } = server.address() as AddressInfo;
    await use({
      url: `http://127.0.0.1:${port}/latest.json`,
      set(release) {
        if (!release) return void (body = "");
        const entry = {
          url: "https://downloads.example/agent.exe",
          sha256: "",
          size: 1,
          releasedAt: "2026-01-01",
          notes: "",
          ...release,
        };
        body = JSON.stringify({ schema: 1, platforms: { windows: entry, linux: entry } });
      },
    });
    server.closeAllConnections();
    await new Promise((r) => server.close(r));
  },

  agent: async ({ home, tally, cloud, manifest, agentArgs }, use) => {
    const config = path.join(home, ".config", "TavrixSyncAgent");
    mkdirSync(config, { recursive: true });
    writeFileSync(
      path.join(config, "config.json"),
      JSON.stringify({ serverUrl: cloud.url, tallyHost: "127.0.0.1", tallyPort: tally.port }, null, 2),
    );
    const downloads = path.join(home, "Downloads");
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, ".config"),
      TAVRIX_SERVER_URL: cloud.url,
      TAVRIX_UPDATE_MANIFEST_URL: manifest.url,
    };
    const launch = () =>
      startUntil(
        bin.agent,
        ["--listen", "127.0.0.1:0", "--downloads", downloads, ...agentArgs],
        /^listening on (http:\/\/\S+)$/,
        {
          cwd: home,
          env,
        },
      );
    let { child, match } = await launch();
    const agent: Agent = {
      url: match[1],
      downloads,
      env,
      cwd: home,
      stop: () => stopAndWait(child),
      async restart() {
        await stopAndWait(child);
        ({ child, match } = await launch());
        agent.url = match[1];
      },
    };
    await use(agent);
    await stopAndWait(child);
  },
});

export async function signIn(page: Page, cloud: CloudSim) {
  await page.getByLabel("Email").fill(cloud.email);
  await page.getByLabel("Password", { exact: true }).fill(cloud.password);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("button", { name: "Log out" }).waitFor();
}

export { expect } from "@playwright/test";
