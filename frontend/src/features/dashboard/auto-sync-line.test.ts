import { describe, expect, it } from "vitest";
import type { AutoSyncStatus } from "../../lib/records";
import { autoSyncLine } from "./auto-sync-line";

const hhmm = (d: Date) => `${String(d.getUTCHours()).padStart(2, "0")}:${String(d.getUTCMinutes()).padStart(2, "0")}`;
const on: AutoSyncStatus = { enabled: true, intervalMinutes: 30, nextRunAt: "2025-05-01T14:30:00Z", paused: "" };

describe("auto-sync line", () => {
  it.each<[string, AutoSyncStatus | undefined, string | null]>([
    ["unknown", undefined, null],
    ["off", { ...on, enabled: false }, null],
    ["waiting", on, "Auto-sync every 30 min · next at 14:30"],
    [
      "another interval",
      { ...on, intervalMinutes: 120, nextRunAt: "2025-05-01T09:05:00Z" },
      "Auto-sync every 120 min · next at 09:05",
    ],
    [
      "paused",
      { ...on, paused: "Open a company in Tally to start syncing" },
      "Auto-sync every 30 min · paused — Open a company in Tally to start syncing",
    ],
    ["no time yet", { ...on, nextRunAt: "" }, "Auto-sync every 30 min"],
  ])("%s", (_, status, want) => {
    expect(autoSyncLine(status, hhmm)).toBe(want);
  });
});
