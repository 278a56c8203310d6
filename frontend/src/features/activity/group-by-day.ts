import type { ActivityEntry } from "../../lib/activity";

// Consecutive entries of the same local day, in the order given.
export function groupByDay(entries: ActivityEntry[]): { day: string; entries: ActivityEntry[] }[] {
  const groups: { day: string; entries: ActivityEntry[] }[] = [];
  for (const e of entries) {
    const t = e.timestamp;
    const day = `${t.getFullYear()}-${t.getMonth()}-${t.getDate()}`;
    const last = groups.at(-1);
    if (last?.day === day) last.entries.push(e);
    else groups.push({ day, entries: [e] });
  }
  return groups;
}
