// The Imports view as data: names and texts of jobs and local runs, the
// rows, their filters and counts, run groups and day sections, and what
// the detail dialog shows. Components only draw what these return.
import type { ImportJob, ImportJobMissingParty, SyncRun } from "../../lib/records";
import type { Tone } from "../../components/ui/tone";
import { dayHeading, parseIsoDate, shortDate, shortDay } from "../../lib/format";

// A run the agent recorded without a server job (no changes, queued
// offline, failed before upload), with the time the history gives it.
export interface LocalRun {
  finishedAt: string;
  run: SyncRun;
}

export type Filter = "all" | "flagged" | "failed";

export const isFinished = (job: ImportJob) => job.status === "done" || job.status === "failed";

// "5 Apr 2025", "1 – 30 Apr 2025", "28 Mar – 4 Apr 2025", "28 Dec 2024 – 4 Jan 2025".
export function rangeText(a: string, b: string): string {
  const x = parseIsoDate(a);
  const y = parseIsoDate(b);
  if (!x || !y) return a === b ? a : `${a} – ${b}`;
  if (a === b) return shortDate(a);
  if (x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth()) return `${x.getDate()} – ${shortDate(b)}`;
  if (x.getFullYear() === y.getFullYear()) return `${shortDay(a)} – ${shortDate(b)}`;
  return `${shortDate(a)} – ${shortDate(b)}`;
}

const dayBookFile = /^daybook-(\d{4}-\d{2}-\d{2})-(\d{4}-\d{2}-\d{2})\.xml$/;

export function displayName(job: Pick<ImportJob, "fileName">): string {
  const m = dayBookFile.exec(job.fileName);
  return m ? `Day book · ${rangeText(m[1], m[2])}` : job.fileName;
}

export function jobPeriod(job: ImportJob): string {
  const r = job.summary?.dateRange;
  if (!r?.from) return "—";
  return r.to && r.to !== r.from ? `${shortDate(r.from)} – ${shortDate(r.to)}` : shortDate(r.from);
}

export function localTitle(run: SyncRun): string {
  if (run.pass === "sweep") return "Backdated-edit check";
  if (run.fromDate) return `Tally sync · ${rangeText(run.fromDate, run.toDate)}`;
  return "Tally sync";
}

export const statusWord = (status: string) => status.charAt(0).toUpperCase() + status.slice(1);

export type Row = { kind: "job"; job: ImportJob; time: number } | { kind: "local"; local: LocalRun; time: number };

const timeOf = (text: string) => {
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? 0 : ms;
};

// Server jobs and local-only runs, newest first.
export function buildRows(jobs: ImportJob[], locals: LocalRun[]): Row[] {
  const rows: Row[] = [
    ...jobs.map((job): Row => ({ kind: "job", job, time: timeOf(job.createdAt) })),
    ...locals.map((local): Row => ({ kind: "local", local, time: timeOf(local.finishedAt) })),
  ];
  return rows.sort((a, b) => b.time - a.time);
}

const failedRow = (r: Row) => (r.kind === "job" ? r.job.status === "failed" : r.local.run.status === "error");

export function rowCounts(rows: Row[]): { total: number; flagged: number; failed: number } {
  return {
    total: rows.length,
    flagged: rows.filter((r) => r.kind === "job" && r.job.flagged).length,
    failed: rows.filter(failedRow).length,
  };
}

export function filterRows(rows: Row[], search: string, filter: Filter): Row[] {
  const q = search.trim().toLowerCase();
  return rows.filter((r) => {
    if (q) {
      const hit =
        r.kind === "job"
          ? r.job.fileName.toLowerCase().includes(q) || displayName(r.job).toLowerCase().includes(q)
          : localTitle(r.local.run).toLowerCase().includes(q);
      if (!hit) return false;
    }
    if (filter === "flagged") return r.kind === "job" && r.job.flagged;
    if (filter === "failed") return failedRow(r);
    return true;
  });
}

export interface RunGroup {
  id: string;
  jobs: ImportJob[];
  time: number;
  created: number;
  updated: number;
  skippedNoParty: number;
  flagged: number;
  failed: number;
  from: string;
  to: string;
}

export type Entry = Row | { kind: "group"; group: RunGroup; time: number };

export interface Section {
  label: string;
  entries: Entry[];
}

// Finished jobs of one sync run, when at least two of them are shown.
function runGroups(rows: Row[]): Map<string, RunGroup> {
  const byRun = new Map<string, ImportJob[]>();
  for (const r of rows) {
    if (r.kind !== "job" || !isFinished(r.job) || !r.job.syncRunId) continue;
    byRun.set(r.job.syncRunId, [...(byRun.get(r.job.syncRunId) ?? []), r.job]);
  }
  const groups = new Map<string, RunGroup>();
  for (const [id, jobs] of byRun) {
    if (jobs.length < 2) continue;
    const froms = jobs
      .map((j) => j.summary?.dateRange?.from)
      .filter((d): d is string => !!d)
      .sort();
    const tos = jobs
      .map((j) => j.summary?.dateRange?.to)
      .filter((d): d is string => !!d)
      .sort();
    groups.set(id, {
      id,
      jobs,
      time: Math.max(...jobs.map((j) => timeOf(j.createdAt))),
      created: jobs.reduce((n, j) => n + j.created, 0),
      updated: jobs.reduce((n, j) => n + j.updated, 0),
      skippedNoParty: jobs.reduce((n, j) => n + j.skippedNoParty, 0),
      flagged: jobs.filter((j) => j.flagged).length,
      failed: jobs.filter((j) => j.status === "failed").length,
      from: froms[0] ?? "",
      to: tos[tos.length - 1] ?? "",
    });
  }
  return groups;
}

function localMidnight(now: Date): number {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
}

function isoDay(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

export function dayLabel(time: number, now: Date): string {
  const midnight = localMidnight(now);
  if (time >= midnight) return "Today";
  if (time >= midnight - 86_400_000) return "Yesterday";
  return dayHeading(isoDay(time));
}

// Active jobs apart; the rest grouped by run and cut into day sections.
export function sections(rows: Row[], now: Date): { active: ImportJob[]; days: Section[] } {
  const active = rows.flatMap((r) => (r.kind === "job" && !isFinished(r.job) ? [r.job] : []));
  const completed = rows.filter((r) => r.kind === "local" || isFinished(r.job));
  const groups = runGroups(completed);
  const entries: Entry[] = [];
  const placed = new Set<string>();
  for (const r of completed) {
    const group = r.kind === "job" ? groups.get(r.job.syncRunId) : undefined;
    if (!group) {
      entries.push(r);
    } else if (!placed.has(group.id)) {
      placed.add(group.id);
      entries.push({ kind: "group", group, time: group.time });
    }
  }
  entries.sort((a, b) => b.time - a.time);
  const days: Section[] = [];
  for (const e of entries) {
    const label = dayLabel(e.time, now);
    if (days.length === 0 || days[days.length - 1].label !== label) days.push({ label, entries: [] });
    days[days.length - 1].entries.push(e);
  }
  return { active, days };
}

// The first n entries of the sections, so a long history is drawn a page
// at a time; `more` tells whether any were held back.
export function firstEntries(days: Section[], n: number): { days: Section[]; more: boolean } {
  const out: Section[] = [];
  let left = n;
  for (const d of days) {
    if (left <= 0) return { days: out, more: true };
    out.push(d.entries.length <= left ? d : { label: d.label, entries: d.entries.slice(0, left) });
    left -= d.entries.length;
  }
  return { days: out, more: left < 0 };
}

export function groupTitle(g: RunGroup): string {
  return g.from && g.to ? `Sync · ${rangeText(g.from, g.to)}` : "Sync";
}

export interface Piece {
  text: string;
  tone?: Tone;
}

export function groupLine(g: RunGroup): Piece[] {
  const out: Piece[] = [{ text: `${g.created} imported`, tone: "success" }];
  if (g.updated > 0) out.push({ text: ` · ${g.updated} updated` });
  if (g.skippedNoParty > 0) out.push({ text: ` · ${g.skippedNoParty} skipped` });
  if (g.failed > 0) out.push({ text: ` · ${g.failed} failed`, tone: "danger" });
  return out;
}

// A group opens by itself when something in it needs a look.
export const groupStartsOpen = (g: RunGroup) => g.flagged > 0 || g.failed > 0;

export function jobLine(job: ImportJob): Piece[] {
  if (!isFinished(job)) {
    if (job.totalParsed > 0) return [{ text: `${job.status} · ${job.processed} / ${job.totalParsed} vouchers` }];
    return [{ text: job.status === "pending" ? "queued" : job.status }];
  }
  if (job.status === "failed") return [{ text: job.error || "Import failed", tone: "danger" }];
  const out: Piece[] = [{ text: `${job.created} imported`, tone: "success" }];
  if (job.updated > 0) out.push({ text: ` · ${job.updated} updated` });
  if (job.skippedUnchanged > 0) out.push({ text: ` · ${job.skippedUnchanged} unchanged` });
  if (job.skippedNoParty > 0) out.push({ text: ` · ${job.skippedNoParty} skipped` });
  return out;
}

export function activeLine(job: ImportJob): string {
  if (job.totalParsed > 0) return `${statusWord(job.status)} · ${job.processed} / ${job.totalParsed} vouchers`;
  return job.status === "pending" ? "Queued — waiting to start" : statusWord(job.status);
}

export function progressPercent(job: ImportJob): number {
  return Math.round((job.processed / Math.max(job.totalParsed, 1)) * 100);
}

// The dates whose vouchers were skipped for a missing party, to re-pull
// once the parties exist.
export function resyncRange(job: ImportJob): { from: string; to: string; label: string } | null {
  const r = job.summary?.noPartyDateRange;
  if (!r?.from) return null;
  const to = r.to || r.from;
  return { from: r.from, to, label: to !== r.from ? `${shortDay(r.from)} – ${shortDay(to)}` : shortDay(r.from) };
}

export const showsResync = (job: ImportJob) => isFinished(job) && job.flagged && resyncRange(job) !== null;
export const opensDetails = (job: ImportJob) => isFinished(job) && job.status !== "failed";

export function localLine(run: SyncRun): string {
  if (run.status === "queued") return "Queued offline — uploads on the next sync";
  if (run.status === "error") return run.error || "Sync failed";
  return "No changes — nothing sent";
}

// --- the detail dialog ---

export type Tab = "report" | "parties";

export const hasPartiesTab = (job: ImportJob) => job.skippedNoParty > 0;
export const initialTab = (job: ImportJob): Tab => (job.flagged && job.skippedNoParty > 0 ? "parties" : "report");

export function headline(job: ImportJob): string {
  if (job.created > 0) return "vouchers imported";
  if (job.updated > 0) return "new vouchers (updates below)";
  return "All vouchers unchanged";
}

export function chips(job: ImportJob): { label: string; count: number; tone?: Tone }[] {
  const out: { label: string; count: number; tone?: Tone }[] = [];
  if (job.updated > 0) out.push({ label: "Updated", count: job.updated, tone: "success" });
  if (job.skippedUnchanged > 0) out.push({ label: "Unchanged", count: job.skippedUnchanged });
  const cancelled = job.summary?.cancelledSkipped ?? 0;
  if (cancelled !== 0) out.push({ label: "Cancelled", count: cancelled });
  if (job.skippedNoParty > 0) out.push({ label: "Skipped (no party)", count: job.skippedNoParty, tone: "warning" });
  return out;
}

// Voucher types by count, highest first, each with its share of the highest.
export function breakdown(job: ImportJob): { type: string; count: number; share: number }[] {
  const entries = Object.entries(job.summary?.byType ?? {}).sort((a, b) => b[1] - a[1]);
  const top = entries.length > 0 ? Math.max(entries[0][1], 1) : 1;
  return entries.map(([type, count]) => ({ type, count, share: count / top }));
}

export function matchParties(parties: ImportJobMissingParty[], query: string): ImportJobMissingParty[] {
  const q = query.trim().toLowerCase();
  if (!q) return parties;
  return parties.filter((p) => [p.name, p.state, p.gstin].some((f) => (f ?? "").toLowerCase().includes(q)));
}
