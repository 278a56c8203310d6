import { useMemo, useState } from "react";
import { AlertTriangle, CalendarRange, ChevronLeft, ChevronRight, History, RefreshCw } from "lucide-react";
import { useSyncController } from "../../lib/sync-store";
import { shortDate } from "../../lib/format";
import { Button } from "../../components/ui/button";
import { Card } from "../../components/ui/card";
import { cn } from "../../lib/cn";
import {
  anchorMonth,
  calendarData,
  canGoNext,
  cellOf,
  gapText,
  monthGrid,
  monthTitle,
  shiftMonth,
  weekdayHeads,
  type Cell,
  type Tone,
} from "./coverage-rules";

const toneClass: Record<Tone, string> = {
  gap: "bg-warning-100 text-warning-800 ring-1 ring-inset ring-warning-400",
  muted: "bg-muted text-muted-foreground/70 opacity-60",
  light: "bg-success-100 text-success-900",
  medium: "bg-success-300 text-success-950",
  strong: "bg-success-600 text-white",
};

const legend: [string, string][] = [
  // The faded swatch needs an edge to be seen at legend size.
  ["none", cn(toneClass.muted, "ring-1 ring-inset ring-muted-edge")],
  ["1–9", toneClass.light],
  ["10–49", toneClass.medium],
  ["50+", toneClass.strong],
  ["gap", toneClass.gap],
  ["cursor", "bg-card ring-2 ring-inset ring-primary"],
];

// Which days the server holds, the gaps inside the synced window, and a
// full resync. Month and confirmation are forgotten when the card goes.
export function CoverageCard() {
  const sync = useSyncController();
  const { companyId } = sync;
  const coverage = sync.coverage ?? null;
  const syncing = sync.display.kind === "syncing";
  // An empty `to` means up to today.
  const onSync = (from: string, to: string) => void sync.startDayBook(from, to || undefined);
  const [offset, setOffset] = useState(0);
  const [confirming, setConfirming] = useState(false);

  // The gap walk spans the whole synced window: once per coverage read, not
  // on every re-render the Dashboard gets while a run reports progress.
  const data = useMemo(() => calendarData(coverage), [coverage]);
  const { gaps, cursor, first } = data;
  const month = shiftMonth(anchorMonth(cursor, new Date()), offset);
  const grid = monthGrid(month);
  const title = monthTitle(month, data.counts);
  const lastError = coverage?.syncState?.lastError ?? "";
  const hasCells = (coverage?.days?.length ?? 0) > 0;

  return (
    <Card label="Coverage">
      <div className="flex flex-wrap items-center justify-between gap-3 border-b border-border px-5 py-3.5">
        <div className="flex min-w-0 items-center gap-2 text-sm">
          <History className="size-4 text-muted-foreground" />
          <h2 className="font-semibold">Coverage</h2>
          {cursor ? (
            <span data-selectable className="text-muted-foreground">
              · synced through <span className="text-foreground">{shortDate(cursor)}</span> · edit id{" "}
              {coverage?.syncState?.lastAlterId ?? 0}
            </span>
          ) : (
            <span className="text-muted-foreground">· nothing synced yet</span>
          )}
        </div>
        {confirming ? (
          // ml-auto keeps it where the button stood when it wraps below the title.
          <div
            role="group"
            aria-label="Confirm full resync"
            className="ml-auto flex flex-wrap items-center gap-2 rounded-[var(--radius)] px-3 py-1.5 text-[13px] bg-warning-50 text-warning-800"
          >
            <AlertTriangle className="size-4" />
            <span>Re-reads all history; unchanged periods skip.</span>
            <Button
              size="sm"
              disabled={syncing || !companyId}
              onClick={() => {
                setConfirming(false);
                if (first) onSync(first, "");
              }}
            >
              Confirm
            </Button>
            <Button size="sm" variant="ghost" onClick={() => setConfirming(false)}>
              Cancel
            </Button>
          </div>
        ) : (
          <Button
            size="sm"
            variant="outline"
            disabled={syncing || !companyId || !hasCells}
            onClick={() => setConfirming(true)}
          >
            <RefreshCw />
            Full resync
          </Button>
        )}
      </div>
      {lastError && (
        <p data-selectable className="border-b border-border px-5 py-2 text-[13px] bg-danger-50 text-danger-700">
          Last sync error: {lastError}
        </p>
      )}

      <div className="flex flex-col gap-6 p-5 sm:flex-row">
        <div className="w-full sm:max-w-[320px]">
          <div className="mb-3 flex items-center justify-between">
            <div className="text-sm">
              <span className="font-medium">{title.heading}</span>
              {title.total && <span className="ml-2 text-muted-foreground">{title.total}</span>}
            </div>
            <div className="flex gap-1">
              <Button size="icon" variant="ghost" aria-label="Previous month" onClick={() => setOffset(offset - 1)}>
                <ChevronLeft />
              </Button>
              <Button
                size="icon"
                variant="ghost"
                aria-label="Next month"
                disabled={!canGoNext(offset)}
                onClick={() => setOffset(offset + 1)}
              >
                <ChevronRight />
              </Button>
            </div>
          </div>
          <div role="grid" aria-label={title.heading} className="grid grid-cols-7 gap-1 text-center text-xs">
            {weekdayHeads.map((d, i) => (
              <div key={i} className="pb-1 font-medium text-muted-foreground">
                {d}
              </div>
            ))}
            {Array.from({ length: grid.blanks }, (_, i) => (
              <div key={`blank-${i}`} />
            ))}
            {grid.dates.map((date) => (
              <DayCell key={date} cell={cellOf(date, data)} />
            ))}
          </div>
          <div className="mt-3 flex flex-wrap gap-x-3 gap-y-1 text-[11px] text-muted-foreground">
            {legend.map(([label, cls]) => (
              <span key={label} className="inline-flex items-center gap-1">
                <span className={cn("size-2.5 rounded-sm", cls)} />
                {label}
              </span>
            ))}
          </div>
        </div>

        <div className="min-w-0 flex-1">
          <div className="mb-3 flex items-center justify-between gap-2">
            <h3 className="text-sm font-medium">Possible gaps ({gaps.length})</h3>
            {gaps.length > 0 && (
              <Button
                size="sm"
                variant="outline"
                disabled={syncing}
                onClick={() => onSync(gaps[0].from, gaps[gaps.length - 1].to)}
              >
                <CalendarRange />
                Sync all
              </Button>
            )}
          </div>
          {gaps.length === 0 ? (
            <p className="rounded-[var(--radius)] bg-muted px-4 py-3 text-[13px] text-muted-foreground">
              {hasCells
                ? "Every day inside the synced window has vouchers — no gaps."
                : "After your first sync, covered days turn green and any empty day in the range lists here for a one-click re-check."}
            </p>
          ) : (
            <>
              <ul
                aria-label="Possible gaps"
                className="max-h-[176px] divide-y divide-border overflow-y-auto rounded-[var(--radius)] border border-border"
              >
                {gaps.map((g) => (
                  <li key={g.from} className="flex items-center gap-2 px-3 py-2 text-[13px]">
                    <AlertTriangle className="size-4 shrink-0 text-warning-500" />
                    <span data-selectable className="min-w-0 flex-1">
                      {gapText(g)} <span className="text-muted-foreground">· {g.days}d</span>
                    </span>
                    <Button
                      size="sm"
                      variant="outline"
                      className="h-7"
                      disabled={syncing}
                      onClick={() => onSync(g.from, g.to)}
                    >
                      Sync
                    </Button>
                  </li>
                ))}
              </ul>
              <p className="mt-2 text-[12px] text-muted-foreground">
                A gap may simply be a day with no transactions — syncing confirms either way.
              </p>
            </>
          )}
        </div>
      </div>
    </Card>
  );
}

function DayCell({ cell }: { cell: Cell }) {
  return (
    <div
      role="gridcell"
      title={cell.title}
      aria-label={cell.title}
      data-tone={cell.tone}
      className={cn(
        "flex h-8 items-center justify-center rounded-md tabular-nums",
        toneClass[cell.tone],
        cell.cursor && "ring-2 ring-inset ring-primary",
      )}
    >
      {cell.day}
    </div>
  );
}
