import type { ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { ArrowRight, ListChecks } from "lucide-react";
import { Button } from "../../components/ui/button";
import { autoSyncQuery } from "../../lib/queries";
import { cardKey } from "../../lib/display-state";
import { useSyncController } from "../../lib/sync-store";
import { recordsSynced } from "./history";
import { LastRun } from "./last-run";
import { pendingBanner } from "./sync-texts";
import { autoSyncLine } from "./auto-sync-line";
import { SyncStatusCard } from "./sync-status-card";
import { Tiles } from "./tiles";

// The coverage card at its foot is composed in by the app.
export function DashboardView({
  onOpenSettings,
  onOpenImports,
  coverage,
}: {
  onOpenSettings: () => void;
  onOpenImports: () => void;
  coverage: ReactNode;
}) {
  const sync = useSyncController();
  const autoLine = autoSyncLine(useQuery(autoSyncQuery).data);

  const syncState = sync.coverage?.syncState;
  const newest = sync.history[0];

  return (
    <div className="mx-auto max-w-3xl animate-fade-up space-y-5 px-8 py-8">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold tracking-tight">Dashboard</h1>
          <p className="mt-1 text-sm text-muted-foreground">Sync Tally with Tavrix</p>
        </div>
        <Button variant="outline" size="sm" onClick={onOpenImports}>
          <ListChecks /> Imports <ArrowRight />
        </Button>
      </div>

      {sync.companyError && (
        <div
          role="alert"
          data-selectable
          className="rounded-[var(--radius)] border px-4 py-3 text-sm border-danger-200 bg-danger-50 text-danger-700"
        >
          {sync.companyError}
        </div>
      )}

      {sync.pendingUploads > 0 && (
        <div
          role="status"
          className="rounded-[var(--radius)] border px-4 py-3 text-sm border-warning-200 bg-warning-50 text-warning-800"
        >
          {pendingBanner(sync.pendingUploads)}
        </div>
      )}

      {sync.coverage?.orgName && (
        <p className="text-sm text-muted-foreground">
          Syncing into <span className="font-medium text-foreground">{sync.coverage.orgName}</span>
        </p>
      )}

      <SyncStatusCard
        cardKey={cardKey(sync.display, sync.cursor)}
        context={{
          display: sync.display,
          companyName: sync.companyName,
          lastSyncDate: syncState?.lastSyncDate,
          recheckingTally: sync.recheckingTally,
          recheckTally: sync.recheckTally,
          syncNow: () => void sync.startDayBook(),
          startReceivables: () => void sync.startReceivables(),
          cancel: sync.cancel,
          openSettings: onOpenSettings,
          openImports: onOpenImports,
        }}
      />

      {autoLine && (
        <p data-testid="auto-sync-line" className="-mt-2 px-1 text-xs text-muted-foreground">
          {autoLine}
        </p>
      )}

      <Tiles
        lastSyncAt={syncState?.lastSyncSuccessfulAt || undefined}
        records={recordsSynced(sync.history)}
        tallyStatus={sync.tallyStatus}
        company={sync.tally?.company}
        onOpenSettings={onOpenSettings}
      />

      {newest && <LastRun entry={newest} onOpenImports={onOpenImports} />}

      {coverage}
    </div>
  );
}
