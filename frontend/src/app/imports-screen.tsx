import { useMemo } from "react";
import { useSyncController } from "../features/dashboard/use-sync-controller";
import { ImportsView } from "../features/imports/imports-view";

// The Imports view with its own sync controller, as each view has one.
export function ImportsScreen() {
  const sync = useSyncController();
  const localRuns = useMemo(() => sync.history.filter((e) => e.localOnly), [sync.history]);
  return (
    <ImportsView
      companyId={sync.companyId}
      localRuns={localRuns}
      syncing={sync.display.kind === "syncing"}
      onSync={(from, to) => void sync.startDayBook(from, to)}
    />
  );
}
