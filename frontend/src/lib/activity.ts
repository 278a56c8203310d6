// The activity log: connection events recorded while the user is signed
// in, newest first, kept in memory only.

export type ActivityType = "connected" | "disconnected" | "no_company" | "config_changed";

export interface ActivityEntry {
  id: string;
  type: ActivityType;
  message: string;
  timestamp: Date;
}

export interface ActivityLog {
  entries: ActivityEntry[];
  // The Tally status of the last report that changed anything.
  lastStatus: string;
}

export const maxActivityEntries = 50;

export const emptyActivityLog: ActivityLog = { entries: [], lastStatus: "" };

// Ids never repeat within a page load, across sign-ins too.
let counter = 0;
export function nextActivityId(): string {
  counter += 1;
  return `evt-${counter}`;
}

function add(log: ActivityLog, type: ActivityType, message: string, now: Date): ActivityEntry[] {
  const entry = { id: nextActivityId(), type, message, timestamp: now };
  return [entry, ...log.entries].slice(0, maxActivityEntries);
}

// A Tally status reported by the Dashboard. Only a change of status counts:
// a different company under the same status is not news.
export function recordStatus(log: ActivityLog, status: string, company: string, now = new Date()): ActivityLog {
  if (!status || status === log.lastStatus) return log;
  const next = { ...log, lastStatus: status };
  switch (status) {
    case "connected":
      return {
        ...next,
        entries: add(log, "connected", company ? `Connected to ${company}` : "Connected to Tally", now),
      };
    case "unreachable":
      return { ...next, entries: add(log, "disconnected", "Tally is unreachable", now) };
    case "no_company":
      return {
        ...next,
        entries: add(log, "no_company", "Tally is running but no company is open", now),
      };
    default:
      return next;
  }
}

// A Tally address saved in Settings.
export function recordAddress(log: ActivityLog, host: string, port: number, now = new Date()): ActivityLog {
  return { ...log, entries: add(log, "config_changed", `Configuration updated to ${host}:${port}`, now) };
}
