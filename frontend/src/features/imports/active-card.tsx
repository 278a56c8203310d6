import type { ImportJob } from "../../lib/records";
import { timestamp } from "../../lib/format";
import { Card } from "../../components/ui/card";
import { Spinner } from "../../components/ui/spinner";
import { activeLine, displayName, progressPercent } from "./import-rules";
import { SourceBadge } from "./row-parts";

// A job the server is still working on, with its progress.
export function ActiveCard({ job }: { job: ImportJob }) {
  const pct = progressPercent(job);
  return (
    <Card className="border-info-200 bg-info-50/60 px-4 py-3">
      <div className="flex items-start gap-3">
        <Spinner className="mt-0.5 size-4 text-info-600" />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span data-selectable className="truncate font-medium">
              {displayName(job)}
            </span>
            <SourceBadge source={job.source} />
          </div>
          <p data-selectable className="text-[13px] text-info-800">
            {activeLine(job)}
          </p>
        </div>
        <span className="shrink-0 text-xs text-muted-foreground">{timestamp(job.createdAt)}</span>
      </div>
      {job.totalParsed > 0 && (
        <div className="mt-2 flex items-center gap-2">
          <div className="h-1.5 flex-1 overflow-hidden rounded-full bg-info-100" role="progressbar" aria-valuenow={pct}>
            <div className="h-full rounded-full transition-[width] bg-info-500" style={{ width: `${pct}%` }} />
          </div>
          <span className="w-9 text-right text-xs tabular-nums text-info-800">{pct}%</span>
        </div>
      )}
    </Card>
  );
}
