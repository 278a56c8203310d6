import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { setAutoSync, setAutoSyncInterval } from "../../lib/bridge";
import { errorText } from "../../lib/error-text";
import { autoSyncQuery } from "../../lib/queries";
import type { AutoSyncStatus } from "../../lib/records";
import { Card } from "../../components/ui/card";
import { ErrorBox } from "../../components/ui/error-box";

const intervals = [15, 30, 60, 120];

// The preference for automatic sync: off until the user turns it on.
export function AutoSyncPanel() {
  const qc = useQueryClient();
  const status = useQuery(autoSyncQuery);
  const save = useMutation({
    mutationFn: (change: { enabled?: boolean; minutes?: number }) =>
      change.minutes !== undefined ? setAutoSyncInterval(change.minutes) : setAutoSync(!!change.enabled),
    onSuccess: (next: AutoSyncStatus) => qc.setQueryData(autoSyncQuery.queryKey, next),
  });
  const s = status.data;
  // The choice being saved shows at once.
  const enabled =
    save.isPending && save.variables.enabled !== undefined ? save.variables.enabled : (s?.enabled ?? false);
  const minutes =
    save.isPending && save.variables.minutes !== undefined ? save.variables.minutes : (s?.intervalMinutes ?? 30);
  return (
    <Card label="Automatic sync">
      <div className="border-b border-border px-5 py-4">
        <h2 className="font-semibold">Automatic sync</h2>
        <p className="mt-0.5 text-[13px] text-muted-foreground">
          Syncs on its own while Tally is open, and sends queued exports when the server is back
        </p>
      </div>
      <div className="flex flex-wrap items-center gap-x-6 gap-y-3 px-5 py-5 text-sm">
        <label className="flex items-center gap-2.5">
          <input
            type="checkbox"
            role="switch"
            className="size-4 accent-[var(--primary)]"
            checked={enabled}
            disabled={!s || save.isPending}
            onChange={(e) => save.mutate({ enabled: e.target.checked })}
          />
          Sync automatically
        </label>
        <label className="flex items-center gap-2 text-muted-foreground">
          Every
          <select
            className="rounded-md border border-border bg-card px-2 py-1 text-foreground"
            value={minutes}
            disabled={!s || save.isPending}
            onChange={(e) => save.mutate({ minutes: Number(e.target.value) })}
          >
            {intervals.map((m) => (
              <option key={m} value={m}>
                {m} minutes
              </option>
            ))}
          </select>
        </label>
      </div>
      {save.error && (
        <div className="px-5 pb-5">
          <ErrorBox>{errorText(save.error)}</ErrorBox>
        </div>
      )}
    </Card>
  );
}
