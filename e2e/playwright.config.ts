import { defineConfig } from "@playwright/test";

// Debian's Chromium: no browser is downloaded. The background-networking
// flags keep it from stalling on a closed network.
export default defineConfig({
  testDir: "tests",
  workers: 1,
  reporter: "list",
  timeout: 60_000,
  outputDir: process.env.TAVRIX_E2E_OUT ?? "test-results",
  use: {
    browserName: "chromium",
    headless: true,
    launchOptions: {
      executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
  },
});
