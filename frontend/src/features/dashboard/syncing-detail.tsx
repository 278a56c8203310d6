import type { DisplayState } from "../../lib/display-state";
import { importProgressLine, percentOf, syncingLine, transferLine } from "./sync-texts";

function Bar({ percent, label }: { percent: number; label: string }) {
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(percent)}
      className="mt-2 h-1.5 w-full overflow-hidden rounded-full bg-muted"
    >
      <div
        className="h-full rounded-full bg-primary transition-[width] duration-300 ease-out motion-reduce:transition-none"
        style={{ width: `${percent}%` }}
      />
    </div>
  );
}

// Under a syncing title: what is being synced, then the live transfer of
// the step, then the server's import progress.
export function SyncingDetail({ d }: { d: Extract<DisplayState, { kind: "syncing" }> }) {
  const line = syncingLine(d.pass, d.range);
  const moving = d.transfer ? transferLine(d.transfer) : null;
  const progress = d.progress && d.progress.totalParsed > 0 ? d.progress : null;
  return (
    <>
      {line && <p data-selectable>{line}</p>}
      {moving && (
        <div className="mt-1.5" data-testid="transfer-line">
          {moving.percent !== null && <Bar percent={moving.percent} label="Upload" />}
          <p className="mt-1 text-xs font-medium text-info-700 tabular-nums">{moving.text}</p>
        </div>
      )}
      {progress && (
        <div>
          <Bar percent={percentOf(progress.processed, progress.totalParsed)} label="Import" />
          <p className="mt-1 text-xs text-muted-foreground tabular-nums">
            {importProgressLine(progress.processed, progress.totalParsed)}
          </p>
        </div>
      )}
    </>
  );
}
