import { CircleX, CloudOff, SkipForward } from "lucide-react";
import { cn } from "../../lib/cn";
import { timestamp } from "../../lib/format";
import { localLine, localTitle, type LocalRun } from "./import-rules";
import { SourceBadge, Tile } from "./row-parts";

// A run of this agent that never reached the server; it opens nothing.
export function LocalRow({ local }: { local: LocalRun }) {
  const run = local.run;
  const icon =
    run.status === "queued" ? (
      <Tile tone="warning">
        <CloudOff />
      </Tile>
    ) : run.status === "error" ? (
      <Tile tone="danger">
        <CircleX />
      </Tile>
    ) : (
      <Tile tone="muted">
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
          className={cn("text-[13px]", run.status === "error" ? "text-danger-600" : "text-muted-foreground")}
        >
          {localLine(run)}
        </p>
      </div>
      <span className="shrink-0 text-xs text-muted-foreground">{timestamp(local.finishedAt)}</span>
    </div>
  );
}
