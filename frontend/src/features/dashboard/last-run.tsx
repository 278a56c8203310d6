import { ArrowRight, CircleCheck, CircleX, Flag } from "lucide-react";
import type { HistoryEntry } from "../../lib/history-entries";
import { lastRunIcon, lastRunText } from "./history";

const icons = {
  error: <CircleX className="size-4 text-danger-600" />,
  "missing-parties": <Flag className="size-4 text-warning-600" />,
  success: <CircleCheck className="size-4 text-success-600" />,
};

// The newest run in one line; opens Imports.
export function LastRun({ entry, onOpenImports }: { entry: HistoryEntry; onOpenImports: () => void }) {
  return (
    <button
      type="button"
      onClick={onOpenImports}
      className="flex w-full items-center gap-3 rounded-[calc(var(--radius)+4px)] border border-border bg-card px-4 py-3 text-left text-sm shadow-xs transition-colors hover:bg-muted/50"
    >
      {icons[lastRunIcon(entry)]}
      <span data-selectable className="min-w-0 flex-1 truncate">
        {lastRunText(entry)}
      </span>
      <span className="inline-flex shrink-0 items-center gap-1 text-[13px] font-medium text-primary [&_svg]:size-3.5">
        View imports <ArrowRight />
      </span>
    </button>
  );
}
