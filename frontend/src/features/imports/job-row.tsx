import { ChevronRight, CircleCheck, CircleX, Flag, X } from "lucide-react";
import type { ImportJob } from "../../lib/records";
import { cn } from "../../lib/cn";
import { timestamp } from "../../lib/format";
import { Button } from "../../components/ui/button";
import { Spinner } from "../../components/ui/spinner";
import { displayName, isFinished, jobLine, opensDetails, resyncRange, showsResync } from "./import-rules";
import { activate, focusRing, Pieces, SourceBadge, Tile } from "./row-parts";

export interface RowActions {
  syncing: boolean;
  onOpen: (job: ImportJob) => void;
  onDismiss: (id: string) => void;
  onSync: (from: string, to: string) => void;
}

// One server job; a finished one that has not failed opens its details.
export function JobRow({ job, syncing, onOpen, onDismiss, onSync }: { job: ImportJob } & RowActions) {
  const opens = opensDetails(job);
  const resync = showsResync(job) ? resyncRange(job) : null;
  const open = () => opens && onOpen(job);
  return (
    <div
      role={opens ? "button" : undefined}
      tabIndex={opens ? 0 : undefined}
      aria-label={opens ? `Details of ${displayName(job)}` : undefined}
      onClick={open}
      onKeyDown={opens ? activate(open) : undefined}
      className={cn("flex items-center gap-3 px-4 py-3", opens && cn("cursor-pointer hover:bg-muted/50", focusRing))}
    >
      <Tile tone={!isFinished(job) ? "info" : job.status === "failed" ? "danger" : job.flagged ? "warning" : "success"}>
        {!isFinished(job) ? <Spinner /> : job.status === "failed" ? <CircleX /> : <CircleCheck />}
      </Tile>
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
          <span className="inline-flex shrink-0 items-center gap-1 rounded-full py-0.5 pr-1 pl-2 text-xs bg-warning-50 text-warning-800">
            <Flag className="size-3" />
            {job.skippedNoParty} no party
            <button
              type="button"
              aria-label="Dismiss flag"
              className="rounded-full p-0.5 hover:bg-warning-100"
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
