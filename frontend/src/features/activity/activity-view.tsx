import { Activity, FolderOpen, Plug, Settings2, Unplug, type LucideIcon } from "lucide-react";
import type { ActivityType } from "../../lib/activity";
import { clockTime, dayLabel } from "../../lib/format";
import { useSyncStore } from "../../lib/sync-store";
import { Card } from "../../components/ui/card";
import { tones, type Tone } from "../../components/ui/tone";
import { cn } from "../../lib/cn";
import { groupByDay } from "./group-by-day";

const look: Record<ActivityType, { icon: LucideIcon; tone: Tone }> = {
  connected: { icon: Plug, tone: "success" },
  disconnected: { icon: Unplug, tone: "danger" },
  no_company: { icon: FolderOpen, tone: "warning" },
  config_changed: { icon: Settings2, tone: "primary" },
};

export function ActivityView() {
  const entries = useSyncStore().activity;
  const now = new Date();
  if (entries.length === 0) {
    return (
      <div className="flex h-full animate-fade-up flex-col items-center justify-center px-8 text-center">
        <span className="flex size-14 items-center justify-center rounded-2xl bg-muted text-muted-foreground">
          <Activity className="size-6" />
        </span>
        <h2 className="mt-4 text-lg font-semibold">No activity yet</h2>
        <p className="mt-1 max-w-sm text-sm text-muted-foreground">
          Connection events will appear here as the sync agent communicates with Tally.
        </p>
      </div>
    );
  }
  return (
    <div className="mx-auto max-w-3xl animate-fade-up px-8 py-8">
      <h1 className="text-2xl font-bold tracking-tight">Activity Log</h1>
      <p className="mt-1 text-sm text-muted-foreground">Recent connection events</p>
      <div className="mt-6 space-y-6">
        {groupByDay(entries).map((group) => (
          <section key={group.day}>
            <h2 className="mb-2 text-xs font-semibold tracking-wide text-muted-foreground uppercase">
              {dayLabel(group.entries[0].timestamp, now)}
            </h2>
            <Card>
              <ul className="divide-y divide-border">
                {group.entries.map((e) => {
                  const { icon: Icon, tone } = look[e.type];
                  return (
                    <li key={e.id} className="flex items-center gap-3 px-4 py-3">
                      <span
                        className={cn("flex size-8 shrink-0 items-center justify-center rounded-lg", tones[tone].tile)}
                      >
                        <Icon className="size-4" />
                      </span>
                      <span data-selectable className="min-w-0 flex-1 text-sm">
                        {e.message}
                      </span>
                      <time data-selectable className="shrink-0 font-mono text-xs text-muted-foreground">
                        {clockTime(e.timestamp)}
                      </time>
                    </li>
                  );
                })}
              </ul>
            </Card>
          </section>
        ))}
      </div>
    </div>
  );
}
