import { test as base } from "@playwright/test";
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

// The web shell under test, started afresh for each test with its own home
// folder. TAVRIX_BUILD names the CMake build folder (default ../build).
export interface Agent {
  url: string;
  downloads: string;
}

const buildDir = path.resolve(process.env.TAVRIX_BUILD ?? path.join(import.meta.dirname, "..", "..", "build"));
const host = path.join(buildDir, "src/main/tavrix-web-e2e-host");

function start(home: string, downloads: string): Promise<{ child: ChildProcess; url: string }> {
  const child = spawn(host, ["--listen", "127.0.0.1:0", "--downloads", downloads], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") },
    cwd: home,
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`web shell exited with ${code} before listening`)));
    createInterface({ input: child.stdout! }).on("line", (line) => {
      const m = /^listening on (http:\/\/\S+)$/.exec(line);
      if (m) resolve({ child, url: m[1] });
    });
  });
}

export const test = base.extend<{ agent: Agent }>({
  agent: async ({}, use) => {
    const home = mkdtempSync(path.join(tmpdir(), "tavrix-e2e-"));
    const downloads = path.join(home, "Downloads");
    const { child, url } = await start(home, downloads);
    try {
      await use({ url, downloads });
    } finally {
      child.removeAllListeners("exit");
      child.kill("SIGTERM");
      rmSync(home, { recursive: true, force: true });
    }
  },
});

export { expect } from "@playwright/test";
