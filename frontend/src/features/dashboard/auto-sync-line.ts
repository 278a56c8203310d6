import type { AutoSyncStatus } from "../../lib/records";
import { clockTime } from "../../lib/format";

// The Dashboard's one quiet line about automatic sync; null while it is off
// or unknown. `time` formats the next look (the user's clock by default).
export function autoSyncLine(
  status: AutoSyncStatus | undefined,
  time: (at: Date) => string = clockTime,
): string | null {
  if (!status?.enabled) return null;
  const head = `Auto-sync every ${status.intervalMinutes} min`;
  if (status.paused) return `${head} · paused — ${status.paused}`;
  const next = Date.parse(status.nextRunAt);
  if (Number.isNaN(next)) return head;
  return `${head} · next at ${time(new Date(next))}`;
}
