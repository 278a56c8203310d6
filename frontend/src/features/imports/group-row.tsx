import { useState } from "react";
import { Check, ChevronDown, CircleX, Flag } from "lucide-react";
import { cn } from "../../lib/cn";
import { timestamp } from "../../lib/format";
import { groupLine, groupStartsOpen, groupTitle, type RunGroup } from "./import-rules";
import { JobRow, type RowActions } from "./job-row";
import { activate, focusRing, Pieces, Tile } from "./row-parts";

// The jobs of one sync run under one row that opens and closes.
export function GroupRow({ group, ...actions }: { group: RunGroup } & RowActions) {
  const [open, setOpen] = useState(() => groupStartsOpen(group));
  const toggle = () => setOpen(!open);
  return (
    <div>
      <div
        role="button"
        tabIndex={0}
        aria-expanded={open}
        onClick={toggle}
        onKeyDown={activate(toggle)}
        className={cn("flex cursor-pointer items-center gap-3 px-4 py-3 hover:bg-muted/50", focusRing)}
      >
        <Tile tone={group.failed > 0 ? "danger" : group.flagged > 0 ? "warning" : "success"}>
          {group.failed > 0 ? <CircleX /> : group.flagged > 0 ? <Flag /> : <Check />}
        </Tile>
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
          className={cn("size-4 shrink-0 text-muted-foreground transition-transform", open && "rotate-180")}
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
