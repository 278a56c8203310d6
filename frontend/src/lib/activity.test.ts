import { describe, expect, it } from "vitest";
import { emptyActivityLog, recordAddress, recordStatus, type ActivityLog } from "./activity";

const at = new Date(2025, 3, 5, 10, 30);

function replay(reports: [string, string][]): ActivityLog {
  return reports.reduce((log, [status, company]) => recordStatus(log, status, company, at), emptyActivityLog);
}

describe("activity recording", () => {
  it("records each change of status with its message, newest first", () => {
    const log = replay([
      ["connected", "Acme Traders"],
      ["unreachable", ""],
      ["no_company", ""],
      ["connected", ""],
    ]);
    expect(log.entries.map((e) => [e.type, e.message])).toEqual([
      ["connected", "Connected to Tally"],
      ["no_company", "Tally is running but no company is open"],
      ["disconnected", "Tally is unreachable"],
      ["connected", "Connected to Acme Traders"],
    ]);
    expect(log.lastStatus).toBe("connected");
    expect(new Set(log.entries.map((e) => e.id)).size).toBe(4);
    expect(log.entries.every((e) => /^evt-\d+$/.test(e.id))).toBe(true);
  });

  it("ignores empty reports, repeats and company-only changes", () => {
    const log = replay([
      ["", ""],
      ["connected", "Acme Traders"],
      ["connected", "Acme Traders"],
      ["connected", "Other Company"],
      ["", ""],
    ]);
    expect(log.entries.map((e) => e.message)).toEqual(["Connected to Acme Traders"]);
  });

  it("remembers an unknown status without an entry, so the next known one counts", () => {
    const log = replay([
      ["connected", "A"],
      ["weird", ""],
      ["connected", "A"],
    ]);
    expect(log.entries.map((e) => e.message)).toEqual(["Connected to A", "Connected to A"]);
  });

  it("records saved addresses regardless of the last status", () => {
    let log = replay([["connected", "A"]]);
    log = recordAddress(log, "tally.local", 9001, at);
    expect(log.entries[0]).toMatchObject({
      type: "config_changed",
      message: "Configuration updated to tally.local:9001",
    });
    expect(log.lastStatus).toBe("connected");
  });

  it("keeps the 50 newest entries", () => {
    let log = emptyActivityLog;
    for (let port = 1; port <= 51; port++) log = recordAddress(log, "h", port, at);
    expect(log.entries).toHaveLength(50);
    expect(log.entries[0].message).toBe("Configuration updated to h:51");
    expect(log.entries[49].message).toBe("Configuration updated to h:2");
  });
});
