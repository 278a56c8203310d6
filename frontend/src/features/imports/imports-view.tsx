import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import {
  Check,
  ChevronDown,
  ChevronRight,
  CircleCheck,
  CircleX,
  CloudOff,
  Flag,
  Search,
  SkipForward,
  X,
} from "lucide-react";
import * as bridge from "../../lib/bridge";
import type { ImportJob } from "../../lib/records";
import { importTasksQuery } from "../../lib/queries";
import { useSyncController } from "../../lib/sync-store";
import { timestamp } from "../../lib/format";
import { Button } from "../../components/ui/button";
import { Card } from "../../components/ui/card";
import { Input } from "../../components/ui/input";
import { Spinner } from "../../components/ui/spinner";
import { ImportDetails } from "./import-details";
import {
  activeLine,
  buildRows,
  displayName,
  filterRows,
  firstEntries,
  groupLine,
  groupStartsOpen,
  groupTitle,
  isFinished,
  jobLine,
  localLine,
  localTitle,
  opensDetails,
  progressPercent,
  resyncRange,
  rowCounts,
  sections,
  showsResync,
  type Entry,
  type Filter,
  type LocalRun,
  type Piece,
  type RunGroup,
} from "./import-rules";

const pageSize = 50;
// One empty list, so the memoised rows stay put while nothing is read.
const noJobs: ImportJob[] = [];

const pieceTone: Record<NonNullable<Piece["tone"]>, string> = {
  green: "text-emerald-700",
  red: "text-red-600",
  amber: "text-amber-700",
  muted: "text-muted-foreground",
};

function Pieces({ pieces }: { pieces: Piece[] }) {
  return (
    <>
      {pieces.map((p, i) => (
        <span key={i} className={p.tone ? pieceTone[p.tone] : ""}>
          {p.text}
        </span>
      ))}
    </>
  );
}

export function SourceBadge({ source }: { source: string }) {
  const agent = source === "agent";
  return (
    <span
      className={`rounded px-1.5 py-0.5 text-[10px] font-semibold tracking-wide uppercase ${agent ? "bg-secondary text-primary" : "bg-violet-50 text-violet-700"}`}
    >
      {agent ? "agent" : "web"}
    </span>
  );
}

// Rows sit in a card that clips its overflow: an inset ring shows focus whole.
const focusRing = "outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary/50";

// Enter and Space act as a click on rows drawn as buttons.
const activate = (fn: () => void) => (e: KeyboardEvent) => {
  if (e.key === "Enter" || e.key === " ") {
    e.preventDefault();
    fn();
  }
};

export function ImportsView() {
  const qc = useQueryClient();
  const sync = useSyncController();
  const { companyId } = sync;
  const syncing = sync.display.kind === "syncing";
  // Starts a Day Book run over exactly these dates.
  const onSync = (from: string, to: string) => void sync.startDayBook(from, to);
  // The agent's runs that never reached the server.
  const localRuns: LocalRun[] = useMemo(() => sync.history.filter((e) => e.localOnly), [sync.history]);
  const tasks = useQuery(importTasksQuery(companyId));
  const jobs = (companyId && tasks.data) || noJobs;
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<Filter>("all");
  const [chosen, setChosen] = useState<ImportJob | null>(null);

  const rows = useMemo(() => buildRows(jobs, localRuns), [jobs, localRuns]);
  const counts = useMemo(() => rowCounts(rows), [rows]);
  const shown = useMemo(() => filterRows(rows, search, filter), [rows, search, filter]);
  const { active, days: allDays } = useMemo(() => sections(shown, new Date()), [shown]);
  // A long history is drawn a page at a time, the next page when the end
  // comes into view, so typing and filtering never wait on a thousand rows.
  // A new search or filter starts again from the first page.
  const view = `${filter}\u0000${search}`;
  const [paged, setPaged] = useState({ view, limit: pageSize });
  const limit = paged.view === view ? paged.limit : pageSize;
  const { days, more } = firstEntries(allDays, limit);
  // The dialog follows the polls while its job is still listed.
  const open = chosen ? (jobs.find((j) => j.id === chosen.id) ?? chosen) : null;

  const dismiss = (id: string) => {
    bridge
      .dismissImportFlag(id)
      .then(() => qc.invalidateQueries({ queryKey: ["import-tasks"] }))
      .catch(() => undefined); // the next poll shows the server's state
  };
  const clear = () => {
    setSearch("");
    setFilter("all");
  };

  const filterButton = (value: Filter, label: string, n: number, chosenClass: string) => (
    <Button
      key={value}
      size="sm"
      variant={filter === value ? "muted" : "ghost"}
      aria-pressed={filter === value}
      className={filter === value ? chosenClass : ""}
      onClick={() => setFilter(value)}
    >
      {label}
      <span className="rounded-full bg-card/70 px-1.5 text-[11px] tabular-nums">{n}</span>
    </Button>
  );

  return (
    <div className="mx-auto flex max-w-4xl animate-fade-up flex-col gap-5 px-6 py-6">
      <header>
        <h1 className="font-heading text-2xl font-semibold">Imports</h1>
        <p className="mt-1 text-sm text-muted-foreground">Every day-book import — agent syncs and web uploads alike</p>
      </header>

      {rows.length > 0 && (
        <div className="flex flex-wrap items-center gap-2">
          <div className="min-w-56 flex-1">
            <Input
              icon={<Search />}
              placeholder="Search imports…"
              aria-label="Search imports"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          <div role="group" aria-label="Filter" className="flex gap-1">
            {filterButton("all", "All", counts.total, "")}
            {counts.flagged > 0 && filterButton("flagged", "Flagged", counts.flagged, "bg-amber-100 text-amber-800")}
            {counts.failed > 0 && filterButton("failed", "Failed", counts.failed, "bg-red-100 text-red-700")}
          </div>
        </div>
      )}

      {rows.length === 0 ? (
        <EmptyCard
          title="No imports yet"
          text="Day-book imports — from this agent or the web app — appear here with live progress."
        />
      ) : shown.length === 0 ? (
        <EmptyCard
          title={search.trim() ? "No matching imports" : "No imports in this filter"}
          text={
            search.trim()
              ? "Try a different search term or clear the filters."
              : "There are no imports matching this filter right now."
          }
          action={
            <button type="button" className="mt-3 text-sm font-medium text-primary hover:underline" onClick={clear}>
              Clear filters
            </button>
          }
        />
      ) : (
        <>
          {active.length > 0 && (
            <section aria-label="In progress" className="flex flex-col gap-2">
              <h2 className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">In progress</h2>
              {active.map((j) => (
                <ActiveCard key={j.id} job={j} />
              ))}
            </section>
          )}
          {days.map((d, i) => (
            // Day headings carry no year, so a label can come back a year later.
            <section key={`${i}-${d.label}`} aria-label={d.label} className="flex flex-col gap-2">
              <h2 className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{d.label}</h2>
              <Card className="divide-y divide-border overflow-hidden">
                {d.entries.map((e) => (
                  <EntryRow
                    key={entryKey(e)}
                    entry={e}
                    syncing={syncing}
                    onOpen={setChosen}
                    onDismiss={dismiss}
                    onSync={onSync}
                  />
                ))}
              </Card>
            </section>
          ))}
          {more && <MoreRows onMore={() => setPaged({ view, limit: limit + pageSize })} />}
        </>
      )}

      {rows.length > 0 && (
        <p className="text-xs text-muted-foreground">
          “No changes” and “queued offline” entries are local to this agent; everything else is the server's record.
        </p>
      )}

      <ImportDetails
        job={open}
        syncing={syncing}
        onClose={() => setChosen(null)}
        onSync={(from, to) => {
          setChosen(null);
          onSync(from, to);
        }}
      />
    </div>
  );
}

// Shows the next page when it scrolls into view, or when pressed.
function MoreRows({ onMore }: { onMore: () => void }) {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof IntersectionObserver === "undefined") return;
    const seen = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && onMore());
    seen.observe(el);
    return () => seen.disconnect();
  }, [onMore]);
  return (
    <button
      ref={ref}
      type="button"
      onClick={onMore}
      className="self-center text-sm font-medium text-primary hover:underline"
    >
      Show more imports
    </button>
  );
}

function entryKey(e: Entry): string {
  if (e.kind === "group") return `group-${e.group.id}`;
  if (e.kind === "job") return `job-${e.job.id}`;
  return `local-${e.local.run.id}`;
}

function EmptyCard({ title, text, action }: { title: string; text: string; action?: ReactNode }) {
  return (
    <Card className="flex flex-col items-center px-8 py-10 text-center">
      <h2 className="font-semibold">{title}</h2>
      <p className="mt-1 max-w-sm text-sm text-muted-foreground">{text}</p>
      {action}
    </Card>
  );
}

function ActiveCard({ job }: { job: ImportJob }) {
  const pct = progressPercent(job);
  return (
    <Card className="border-sky-200 bg-sky-50/60 px-4 py-3">
      <div className="flex items-start gap-3">
        <Spinner className="mt-0.5 size-4 text-sky-600" />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span data-selectable className="truncate font-medium">
              {displayName(job)}
            </span>
            <SourceBadge source={job.source} />
          </div>
          <p data-selectable className="text-[13px] text-sky-800">
            {activeLine(job)}
          </p>
        </div>
        <span className="shrink-0 text-xs text-muted-foreground">{timestamp(job.createdAt)}</span>
      </div>
      {job.totalParsed > 0 && (
        <div className="mt-2 flex items-center gap-2">
          <div className="h-1.5 flex-1 overflow-hidden rounded-full bg-sky-100" role="progressbar" aria-valuenow={pct}>
            <div className="h-full rounded-full bg-sky-500 transition-[width]" style={{ width: `${pct}%` }} />
          </div>
          <span className="w-9 text-right text-xs tabular-nums text-sky-800">{pct}%</span>
        </div>
      )}
    </Card>
  );
}

interface RowActions {
  syncing: boolean;
  onOpen: (job: ImportJob) => void;
  onDismiss: (id: string) => void;
  onSync: (from: string, to: string) => void;
}

function EntryRow({ entry, ...actions }: { entry: Entry } & RowActions) {
  if (entry.kind === "group") return <GroupRow group={entry.group} {...actions} />;
  if (entry.kind === "job") return <JobRow job={entry.job} {...actions} />;
  const run = entry.local.run;
  const icon =
    run.status === "queued" ? (
      <Tile className="bg-amber-50 text-amber-600">
        <CloudOff />
      </Tile>
    ) : run.status === "error" ? (
      <Tile className="bg-red-50 text-red-600">
        <CircleX />
      </Tile>
    ) : (
      <Tile className="bg-muted text-muted-foreground">
        <SkipForward />
      </Tile>
    );
  return (
    <div className="flex items-center gap-3 px-4 py-3">
      {icon}
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate text-sm font-medium">{localTitle(run)}</span>
          <SourceBadge source="agent" />
        </div>
        <p
          data-selectable
          className={`text-[13px] ${run.status === "error" ? "text-red-600" : "text-muted-foreground"}`}
        >
          {localLine(run)}
        </p>
      </div>
      <span className="shrink-0 text-xs text-muted-foreground">{timestamp(entry.local.finishedAt)}</span>
    </div>
  );
}

function Tile({ className, children }: { className: string; children: ReactNode }) {
  return (
    <span className={`flex size-8 shrink-0 items-center justify-center rounded-lg [&_svg]:size-4 ${className}`}>
      {children}
    </span>
  );
}

function GroupRow({ group, ...actions }: { group: RunGroup } & RowActions) {
  const [open, setOpen] = useState(() => groupStartsOpen(group));
  const toggle = () => setOpen(!open);
  const tile =
    group.failed > 0
      ? "bg-red-50 text-red-600"
      : group.flagged > 0
        ? "bg-amber-50 text-amber-600"
        : "bg-emerald-50 text-emerald-600";
  return (
    <div>
      <div
        role="button"
        tabIndex={0}
        aria-expanded={open}
        onClick={toggle}
        onKeyDown={activate(toggle)}
        className={`flex cursor-pointer items-center gap-3 px-4 py-3 hover:bg-muted/50 ${focusRing}`}
      >
        <Tile className={tile}>{group.failed > 0 ? <CircleX /> : group.flagged > 0 ? <Flag /> : <Check />}</Tile>
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span className="truncate text-sm font-medium">{groupTitle(group)}</span>
            <span className="rounded-full bg-muted px-2 py-0.5 text-[11px] text-muted-foreground">
              {group.jobs.length} imports
            </span>
          </div>
          <p className="text-[13px] text-muted-foreground">
            <Pieces pieces={groupLine(group)} />
          </p>
        </div>
        <span className="shrink-0 text-xs text-muted-foreground">{timestamp(new Date(group.time).toISOString())}</span>
        <ChevronDown
          className={`size-4 shrink-0 text-muted-foreground transition-transform ${open ? "rotate-180" : ""}`}
        />
      </div>
      {open && (
        <div className="border-t border-border bg-muted/30 pl-8">
          {group.jobs.map((j) => (
            <JobRow key={j.id} job={j} {...actions} />
          ))}
        </div>
      )}
    </div>
  );
}

function JobRow({ job, syncing, onOpen, onDismiss, onSync }: { job: ImportJob } & RowActions) {
  const finished = isFinished(job);
  const opens = opensDetails(job);
  const resync = showsResync(job) ? resyncRange(job) : null;
  const icon = !finished ? (
    <Tile className="bg-sky-50 text-sky-600">
      <Spinner />
    </Tile>
  ) : job.status === "failed" ? (
    <Tile className="bg-red-50 text-red-600">
      <CircleX />
    </Tile>
  ) : (
    <Tile className={job.flagged ? "bg-amber-50 text-amber-600" : "bg-emerald-50 text-emerald-600"}>
      <CircleCheck />
    </Tile>
  );
  const open = () => opens && onOpen(job);
  return (
    <div
      role={opens ? "button" : undefined}
      tabIndex={opens ? 0 : undefined}
      aria-label={opens ? `Details of ${displayName(job)}` : undefined}
      onClick={open}
      onKeyDown={opens ? activate(open) : undefined}
      className={`flex items-center gap-3 px-4 py-3 ${opens ? `cursor-pointer hover:bg-muted/50 ${focusRing}` : ""}`}
    >
      {icon}
      {/* The flag and Re-sync drop under the name when the row is narrow,
          so the name is never squeezed away. */}
      <div className="flex min-w-0 flex-1 flex-wrap items-center gap-x-3 gap-y-1.5">
        <div className="min-w-[15rem] flex-1">
          <div className="flex items-center gap-2">
            <span data-selectable className="truncate text-sm font-medium">
              {displayName(job)}
            </span>
            <SourceBadge source={job.source} />
          </div>
          <p data-selectable className="text-[13px] text-muted-foreground">
            <Pieces pieces={jobLine(job)} />
          </p>
        </div>
        {job.flagged && (
          <span className="inline-flex shrink-0 items-center gap-1 rounded-full bg-amber-50 py-0.5 pr-1 pl-2 text-xs text-amber-800">
            <Flag className="size-3" />
            {job.skippedNoParty} no party
            <button
              type="button"
              aria-label="Dismiss flag"
              className="rounded-full p-0.5 hover:bg-amber-100"
              onClick={(e) => {
                e.stopPropagation();
                onDismiss(job.id);
              }}
            >
              <X className="size-3" />
            </button>
          </span>
        )}
        {resync && (
          <Button
            size="sm"
            variant="outline"
            className="h-7"
            disabled={syncing}
            title="After adding the missing parties, re-pull just the affected dates"
            onClick={(e) => {
              e.stopPropagation();
              onSync(resync.from, resync.to);
            }}
          >
            Re-sync {resync.label}
          </Button>
        )}
      </div>
      <span className="shrink-0 text-xs text-muted-foreground">{timestamp(job.createdAt)}</span>
      {opens && <ChevronRight className="size-4 shrink-0 text-muted-foreground" />}
    </div>
  );
}
