import { useMemo, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Search } from "lucide-react";
import * as bridge from "../../lib/bridge";
import type { ImportJob } from "../../lib/records";
import { importTasksQuery } from "../../lib/queries";
import { useSyncController } from "../../lib/sync-store";
import { Button } from "../../components/ui/button";
import { Card } from "../../components/ui/card";
import { Input } from "../../components/ui/input";
import { ActiveCard } from "./active-card";
import { GroupRow } from "./group-row";
import { ImportDetails } from "./import-details";
import {
  buildRows,
  filterRows,
  firstEntries,
  rowCounts,
  sections,
  type Entry,
  type Filter,
  type LocalRun,
} from "./import-rules";
import { JobRow, type RowActions } from "./job-row";
import { EmptyCard, MoreRows } from "./list-parts";
import { LocalRow } from "./local-row";

const pageSize = 50;
// One empty list, so the memoised rows stay put while nothing is read.
const noJobs: ImportJob[] = [];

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

  const filterButton = (value: Filter, label: string, n: number, chosen = "") => (
    <Button
      key={value}
      size="sm"
      variant={filter === value ? "muted" : "ghost"}
      aria-pressed={filter === value}
      className={filter === value ? chosen : ""}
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
            {filterButton("all", "All", counts.total)}
            {counts.flagged > 0 &&
              filterButton("flagged", "Flagged", counts.flagged, "bg-warning-100 text-warning-800")}
            {counts.failed > 0 && filterButton("failed", "Failed", counts.failed, "bg-danger-100 text-danger-700")}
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

function EntryRow({ entry, ...actions }: { entry: Entry } & RowActions) {
  if (entry.kind === "group") return <GroupRow group={entry.group} {...actions} />;
  if (entry.kind === "job") return <JobRow job={entry.job} {...actions} />;
  return <LocalRow local={entry.local} />;
}

function entryKey(e: Entry): string {
  if (e.kind === "group") return `group-${e.group.id}`;
  if (e.kind === "job") return `job-${e.job.id}`;
  return `local-${e.local.run.id}`;
}
