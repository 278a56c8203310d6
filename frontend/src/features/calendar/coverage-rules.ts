// The coverage calendar as data: gaps inside the synced window, the month
// shown and its grid, and what each day cell says. Dates are ISO strings
// and all arithmetic is on calendar days, so no time zone can shift a day.
import type { DayBookCoverage, DayCoverageCell } from "../../lib/records";
import { countIN, monthHeading, shortDate } from "../../lib/format";

export interface Gap {
  from: string;
  to: string;
  days: number;
}

// Days since 1970-01-01 of an ISO date, or null when it is not one.
function dayNumber(iso: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const ms = Date.UTC(y, mo, d);
  const back = new Date(ms);
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo || back.getUTCDate() !== d) return null;
  return ms / 86_400_000;
}

function isoOf(day: number): string {
  return new Date(day * 86_400_000).toISOString().slice(0, 10);
}

export function addDays(iso: string, n: number): string {
  const d = dayNumber(iso);
  return d === null ? iso : isoOf(d + n);
}

export function firstCovered(cells: DayCoverageCell[] | null | undefined): string | null {
  return cells && cells.length > 0 ? cells[0].date : null;
}

export function cursorOf(coverage: DayBookCoverage | null | undefined): string | null {
  return coverage?.syncState?.lastSyncDate || null;
}

// Runs of uncovered days from the first covered date to the cursor.
export function findGaps(cells: DayCoverageCell[] | null | undefined, cursor: string | null): Gap[] {
  const first = firstCovered(cells);
  if (!first || !cursor) return [];
  const start = dayNumber(first);
  const end = dayNumber(cursor);
  if (start === null || end === null) return [];
  const covered = new Set(cells!.map((c) => c.date));
  const gaps: Gap[] = [];
  let open: Gap | null = null;
  for (let d = start; d <= end; d++) {
    const iso = isoOf(d);
    if (covered.has(iso)) {
      if (open) gaps.push(open);
      open = null;
    } else if (open) {
      open.to = iso;
      open.days++;
    } else {
      open = { from: iso, to: iso, days: 1 };
    }
  }
  if (open) gaps.push(open);
  return gaps;
}

export interface Month {
  year: number;
  month: number; // 1..12
}

// The cursor's month, else the current month as of UTC.
export function anchorMonth(cursor: string | null, now: Date): Month {
  const m = cursor ? /^(\d{4})-(\d{2})-\d{2}$/.exec(cursor) : null;
  if (m) return { year: Number(m[1]), month: Number(m[2]) };
  return { year: now.getUTCFullYear(), month: now.getUTCMonth() + 1 };
}

export function shiftMonth({ year, month }: Month, offset: number): Month {
  const index = year * 12 + (month - 1) + offset;
  return { year: Math.floor(index / 12), month: (index % 12) + 1 };
}

// No month after the anchor's.
export const canGoNext = (offset: number) => offset < 0;

const pad = (n: number) => String(n).padStart(2, "0");

// Empty places before the 1st (weeks start on Monday) and the month's dates.
export function monthGrid({ year, month }: Month): { blanks: number; dates: string[] } {
  const weekday = new Date(Date.UTC(year, month - 1, 1)).getUTCDay(); // 0 = Sunday
  const length = new Date(Date.UTC(year, month, 0)).getUTCDate();
  const dates = Array.from({ length }, (_, i) => `${year}-${pad(month)}-${pad(i + 1)}`);
  return { blanks: (weekday + 6) % 7, dates };
}

export const weekdayHeads = ["M", "T", "W", "T", "F", "S", "S"];

export type Tone = "gap" | "muted" | "light" | "medium" | "strong";

export interface Cell {
  date: string;
  day: number;
  tone: Tone;
  outside: boolean;
  cursor: boolean;
  title: string;
}

export interface CalendarData {
  counts: Map<string, number>;
  first: string | null;
  cursor: string | null;
  gapDays: Set<string>;
}

export function calendarData(coverage: DayBookCoverage | null | undefined): CalendarData & { gaps: Gap[] } {
  const cells = coverage?.days ?? null;
  const cursor = cursorOf(coverage);
  const gaps = findGaps(cells, cursor);
  const gapDays = new Set<string>();
  for (const g of gaps) for (let d = g.from; d <= g.to; d = addDays(d, 1)) gapDays.add(d);
  return {
    counts: new Map((cells ?? []).map((c) => [c.date, c.count])),
    first: firstCovered(cells),
    cursor,
    gapDays,
    gaps,
  };
}

export function cellOf(date: string, data: CalendarData): Cell {
  const count = data.counts.get(date);
  const outside = !data.first || !data.cursor || date < data.first || date > data.cursor;
  const gap = data.gapDays.has(date);
  let tone: Tone;
  if (gap) tone = "gap";
  else if (outside || !count) tone = "muted";
  else if (count < 10) tone = "light";
  else if (count < 50) tone = "medium";
  else tone = "strong";
  let title = shortDate(date);
  if (gap) title += " — no vouchers (inside synced window)";
  else if (count && count > 0) title += ` — ${countIN(count)} ${count === 1 ? "voucher" : "vouchers"}`;
  else title += " — none";
  return { date, day: Number(date.slice(8)), tone, outside, cursor: date === data.cursor, title };
}

// "April 2025", with " · 1,234 vouchers" when the month holds any.
export function monthTitle(month: Month, counts: Map<string, number>): { heading: string; total: string } {
  const { dates } = monthGrid(month);
  const sum = dates.reduce((n, d) => n + (counts.get(d) ?? 0), 0);
  return { heading: monthHeading(dates[0]), total: sum > 0 ? `${countIN(sum)} vouchers` : "" };
}

export function gapText(g: Gap): string {
  return g.from === g.to ? shortDate(g.from) : `${shortDate(g.from)} – ${shortDate(g.to)}`;
}
