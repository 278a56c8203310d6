import { useState } from "react";
import { m } from "motion/react";
import { BarChart3, CircleCheck, CircleX, FileDown, Flag, RefreshCw, Search, Users } from "lucide-react";
import * as bridge from "../../lib/bridge";
import type { CsvKind, ImportJob } from "../../lib/records";
import { countIN } from "../../lib/format";
import { Button } from "../../components/ui/button";
import { tones } from "../../components/ui/tone";
import { cn } from "../../lib/cn";
import { Dialog } from "../../components/ui/dialog";
import { Input } from "../../components/ui/input";
import { SourceBadge } from "./row-parts";
import {
  breakdown,
  chips,
  displayName,
  hasPartiesTab,
  headline,
  initialTab,
  jobPeriod,
  matchParties,
  resyncRange,
  type Tab,
} from "./import-rules";

// The page does not wait: the core asks where to save and writes the file.
const download = (id: string, kind: CsvKind) => void bridge.downloadImportCSV(id, kind).catch(() => undefined);

export function ImportDetails({
  job,
  syncing,
  onClose,
  onSync,
}: {
  job: ImportJob | null;
  syncing: boolean;
  onClose: () => void;
  onSync: (from: string, to: string) => void;
}) {
  // Each newly chosen job opens on its own first tab: the tab is kept with
  // the job it was chosen for and reset while drawing when that changes.
  const [chosen, setChosen] = useState<{ id: string | undefined; tab: Tab }>({ id: undefined, tab: "report" });
  if (chosen.id !== job?.id) setChosen({ id: job?.id, tab: job ? initialTab(job) : "report" });
  const tab = chosen.tab;
  const setTab = (t: Tab) => setChosen({ id: job?.id, tab: t });

  if (!job) return <Dialog open={false} onOpenChange={() => undefined} title="" />;
  const icon =
    job.status === "failed" ? (
      <CircleX className="mt-1 size-5 shrink-0 text-danger-600" />
    ) : job.flagged ? (
      <Flag className="mt-1 size-5 shrink-0 text-warning-600" />
    ) : (
      <CircleCheck className="mt-1 size-5 shrink-0 text-success-600" />
    );
  const shownTab = tab === "parties" && !hasPartiesTab(job) ? "report" : tab;

  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      width="max-w-2xl"
      icon={icon}
      title={<span className="block truncate">{displayName(job)}</span>}
      description={
        <span className="flex items-center gap-2">
          <SourceBadge source={job.source} />
          {jobPeriod(job)}
        </span>
      }
    >
      <div role="tablist" className="mt-4 flex gap-1 border-b border-border">
        <TabButton chosen={shownTab === "report"} onClick={() => setTab("report")}>
          <BarChart3 />
          Report
        </TabButton>
        {hasPartiesTab(job) && (
          <TabButton chosen={shownTab === "parties"} onClick={() => setTab("parties")}>
            <Users />
            Missing parties
            <span className="rounded-full px-1.5 text-[11px] bg-warning-100 text-warning-800">
              {job.skippedNoParty}
            </span>
          </TabButton>
        )}
      </div>
      <div role="tabpanel" className="h-[360px] overflow-y-auto pt-4">
        {shownTab === "report" ? (
          <ReportPanel job={job} />
        ) : (
          <PartiesPanel job={job} syncing={syncing} onSync={onSync} />
        )}
      </div>
    </Dialog>
  );
}

function TabButton({ chosen, onClick, children }: { chosen: boolean; onClick: () => void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={chosen}
      onClick={onClick}
      className={cn(
        "-mb-px inline-flex items-center gap-1.5 border-b-2 px-3 py-2 text-sm [&_svg]:size-4",
        chosen
          ? "border-primary font-medium text-foreground"
          : "border-transparent text-muted-foreground hover:text-foreground",
      )}
    >
      {children}
    </button>
  );
}

function ReportPanel({ job }: { job: ImportJob }) {
  const types = breakdown(job);
  return (
    <div className="flex min-h-full flex-col gap-4">
      {job.status === "failed" ? (
        <div className="rounded-[var(--radius)] px-4 py-3 bg-danger-50 text-danger-700">
          <p className="font-medium">Import failed</p>
          <p data-selectable className="mt-1 text-sm">
            {job.error || "An unexpected error occurred during import."}
          </p>
        </div>
      ) : (
        <div
          className={cn(
            "rounded-[var(--radius)] px-4 py-3",
            job.created > 0 ? "bg-success-50 text-success-800" : "bg-muted text-muted-foreground",
          )}
        >
          <p className="font-heading text-3xl font-semibold tabular-nums">{countIN(job.created)}</p>
          <p className="text-sm">{headline(job)}</p>
        </div>
      )}
      {chips(job).length > 0 && (
        <div className="flex flex-wrap gap-2">
          {chips(job).map((c) => (
            <span
              key={c.label}
              className={cn(
                "inline-flex items-center gap-1.5 rounded-full px-2.5 py-1 text-xs",
                tones[c.tone ?? "muted"].chip,
              )}
            >
              <b className="tabular-nums">{countIN(c.count)}</b>
              {c.label}
            </span>
          ))}
        </div>
      )}
      {types.length > 0 && (
        <div>
          <h3 className="mb-2 text-sm font-medium">Breakdown by type</h3>
          <ul className="flex flex-col gap-1.5">
            {types.map((t, i) => (
              <li key={t.type} className="flex items-center gap-2 text-[13px]">
                <span className="w-24 max-w-[6rem] truncate" title={t.type}>
                  {t.type}
                </span>
                <div className="h-2 flex-1 overflow-hidden rounded-full bg-muted">
                  <m.div
                    className="h-full origin-left rounded-full bg-primary"
                    style={{ width: `${t.share * 100}%` }}
                    initial={{ scaleX: 0 }}
                    animate={{ scaleX: 1 }}
                    transition={{ delay: i * 0.06, duration: 0.4 }}
                  />
                </div>
                <span className="w-14 text-right tabular-nums">{countIN(t.count)}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
      {/* Kept in view while a long breakdown scrolls, so the CSV button is never hidden. */}
      <div className="sticky bottom-0 mt-auto flex items-center justify-between border-t border-border bg-card py-3 text-[13px] text-muted-foreground">
        <span>
          <b className="text-foreground">{countIN(job.totalParsed)}</b> vouchers parsed · {jobPeriod(job)}
        </span>
        <Button size="sm" variant="outline" onClick={() => download(job.id, "report")}>
          <FileDown />
          CSV
        </Button>
      </div>
    </div>
  );
}

function PartiesPanel({
  job,
  syncing,
  onSync,
}: {
  job: ImportJob;
  syncing: boolean;
  onSync: (from: string, to: string) => void;
}) {
  const [query, setQuery] = useState("");
  const parties = job.summary?.missingParties ?? [];
  const found = matchParties(parties, query);
  const range = resyncRange(job);
  return (
    <div className="flex min-h-full flex-col gap-3">
      <div className="flex items-center gap-2">
        <div className="flex-1">
          <Input
            icon={<Search />}
            aria-label="Search missing parties"
            placeholder={`Search ${parties.length} parties…`}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
        </div>
        {query && (
          <span className="text-xs text-muted-foreground tabular-nums">
            {found.length} / {parties.length}
          </span>
        )}
        <Button size="sm" variant="outline" onClick={() => download(job.id, "missing-parties")}>
          <FileDown />
          CSV
        </Button>
      </div>
      {parties.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 text-sm text-muted-foreground">
          <Users className="size-6" />
          No party details recorded for this import.
        </div>
      ) : (
        <div className="flex-1 overflow-auto rounded-[var(--radius)] border border-border">
          <table className="w-full text-[13px]">
            <thead className="sticky top-0 bg-card text-left text-xs text-muted-foreground">
              <tr>
                <th className="px-3 py-2 font-medium">Party</th>
                <th className="px-3 py-2 font-medium">State</th>
                <th className="px-3 py-2 font-medium">GSTIN</th>
                <th className="px-3 py-2 text-right font-medium">Vouchers</th>
              </tr>
            </thead>
            <tbody>
              {found.length === 0 ? (
                <tr>
                  <td colSpan={4} className="px-3 py-4 text-center text-muted-foreground">
                    No parties match “{query.trim()}”.
                  </td>
                </tr>
              ) : (
                found.map((p, i) => (
                  <tr key={`${p.name}-${i}`} className={i % 2 === 1 ? "bg-muted/40" : ""}>
                    <td className="px-3 py-2">
                      <span data-selectable>{p.name || "—"}</span>
                      {p.partyType && <span className="block text-[11px] text-muted-foreground">{p.partyType}</span>}
                    </td>
                    <td className="px-3 py-2">{p.state || "—"}</td>
                    <td className="px-3 py-2 font-mono text-xs">{p.gstin || "—"}</td>
                    <td className="px-3 py-2 text-right tabular-nums">{countIN(p.count)}</td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </div>
      )}
      <div className="sticky bottom-0 flex items-center gap-2 rounded-[var(--radius)] px-3 py-2 text-[13px] shadow-[0_-8px_8px_var(--color-card)] bg-warning-50 text-warning-800">
        <Flag className="size-4 shrink-0" />
        <span className="flex-1">Add these parties in Tavrix, then re-pull the affected dates.</span>
        {range && (
          <Button size="sm" variant="outline" disabled={syncing} onClick={() => onSync(range.from, range.to)}>
            <RefreshCw />
            Re-sync
          </Button>
        )}
      </div>
    </div>
  );
}
