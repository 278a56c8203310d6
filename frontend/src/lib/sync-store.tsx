// The one sync store of the signed-in screens: it follows the core's sync
// events once, owns the run record they update, starts and cancels runs,
// and keeps the activity log of Tally status changes. The views read it
// through useSyncController, which adds the cached reads they show.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useIsFetching, useQuery, useQueryClient } from "@tanstack/react-query";
import { emptyActivityLog, recordAddress, recordStatus, type ActivityEntry } from "./activity";
import * as bridge from "./bridge";
import {
  coverageCursor,
  displayState,
  failedStartRecord,
  initializingRecord,
  passOfStart,
  type Progress,
} from "./display-state";
import { errorText } from "./error-text";
import { historyEntries } from "./history-entries";
import {
  dayBookCoverageQuery,
  pendingUploadsQuery,
  resolvedCompanyQuery,
  syncHistoryQuery,
  tallyStatusQuery,
} from "./queries";
import type { SyncPass, SyncState, SyncTransfer } from "./records";
import { followSyncEvents, runEnded } from "./sync-events";
import { tallyStatusOf } from "./tally-status";

const noCompanyText = "No Tally company resolved yet — check the Tally connection.";

interface SyncStore {
  record: SyncState | null;
  progress: Progress | null;
  transfer: SyncTransfer | null;
  activity: ActivityEntry[];
  // A Tally address saved in Settings.
  addressSaved(host: string, port: number): void;
  startDayBook(companyId: string | undefined, fromDate?: string, toDate?: string): Promise<void>;
  startReceivables(companyId: string | undefined): Promise<void>;
  cancel(): void;
}

const Store = createContext<SyncStore | null>(null);

export function SyncStoreProvider({ children }: { children: ReactNode }) {
  const qc = useQueryClient();
  const [record, setRecord] = useState<SyncState | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [transfer, setTransfer] = useState<SyncTransfer | null>(null);
  // Set once an event or a start has given a newer record than the status
  // read that may still be on its way.
  const touched = useRef(false);

  const replace = useCallback((s: SyncState) => {
    touched.current = true;
    setRecord(s);
  }, []);

  useEffect(() => {
    let shown = true;
    bridge.getSyncStatus().then(
      (s) => {
        if (shown && !touched.current && s?.phase) setRecord(s);
      },
      () => {},
    );
    const stop = followSyncEvents(qc, {
      state(s) {
        replace(s);
        // Each step has its own transfer; a new state ends the last one's.
        setTransfer(null);
        if (runEnded(s)) setProgress(null);
      },
      jobProgress(job) {
        setProgress({ jobId: job.id, processed: job.processed, totalParsed: job.totalParsed });
      },
      transfer: setTransfer,
    });
    return () => {
      shown = false;
      stop();
    };
  }, [qc, replace]);

  // Every change of the Tally status is recorded, whichever view is shown.
  const [log, setLog] = useState(emptyActivityLog);
  const tally = useQuery(tallyStatusQuery).data;
  const status = tally?.status ?? "";
  const company = tally?.company ?? "";
  // Recorded while drawing: the log only changes when the status does.
  if (status && status !== log.lastStatus) setLog(recordStatus(log, status, company));
  const addressSaved = (host: string, port: number) => setLog((l) => recordAddress(l, host, port));

  // A start shows its first record at once; a refusal, in the page or at
  // the core, ends it as the run's error.
  async function start(
    companyId: string | undefined,
    fail: SyncPass,
    first: SyncState,
    call: (id: string) => Promise<unknown>,
  ) {
    if (!companyId) return replace(failedStartRecord(fail, noCompanyText));
    replace(first);
    setTransfer(null);
    try {
      await call(companyId);
    } catch (e) {
      replace(failedStartRecord(fail, errorText(e)));
    }
  }

  const store: SyncStore = {
    record,
    progress,
    transfer,
    activity: log.entries,
    addressSaved,
    startDayBook: (companyId, fromDate = "", toDate = "") =>
      start(companyId, "date", initializingRecord(passOfStart(fromDate, toDate), fromDate, toDate), (id) =>
        bridge.startDayBookSync(id, fromDate, toDate),
      ),
    startReceivables: (companyId) =>
      start(companyId, "receivables", initializingRecord("receivables"), bridge.startReceivablesSync),
    cancel: () => void bridge.cancelSync().catch(() => {}),
  };
  return <Store.Provider value={store}>{children}</Store.Provider>;
}

// Only inside the signed-in layout, which mounts the store.
export function useSyncStore(): SyncStore {
  return useContext(Store)!;
}

// The sync controller of a shown view: the store's record with the cached
// reads the view shows, so each read polls only while a view using it is
// shown.
export function useSyncController() {
  const store = useSyncStore();
  const tally = useQuery(tallyStatusQuery);
  const tallyStatus = tallyStatusOf(tally);
  const company = useQuery(resolvedCompanyQuery(tally.data?.status === "connected"));
  const companyId = company.data?.companyId;
  const coverage = useQuery(dayBookCoverageQuery(companyId));
  const history = useQuery(syncHistoryQuery(companyId));
  const pending = useQuery(pendingUploadsQuery);
  const recheckingTally = useIsFetching({ queryKey: tallyStatusQuery.queryKey }) > 0;

  // Derived once per read, so views that memoise on it see a stable list.
  const entries = useMemo(() => historyEntries(history.data), [history.data]);

  const companyError = company.isError ? errorText(company.error) : undefined;
  const display = displayState(tallyStatus, tally.data?.detail ?? "", store.record, store.progress, store.transfer);
  const cursor = coverageCursor({
    answered: coverage.data !== undefined,
    lastSyncDate: coverage.data?.syncState?.lastSyncDate,
    failed: coverage.isError,
    companyError: companyError !== undefined,
  });

  return {
    display,
    cursor,
    tally: tally.data,
    tallyStatus,
    companyId,
    companyName: company.data?.companyName,
    companyError,
    coverage: coverage.data ?? undefined,
    history: entries,
    pendingUploads: pending.data ?? 0,
    recheckingTally,
    recheckTally: () => void tally.refetch(),
    startDayBook: (fromDate?: string, toDate?: string) => store.startDayBook(companyId, fromDate, toDate),
    startReceivables: () => store.startReceivables(companyId),
    cancel: store.cancel,
  };
}

export type SyncController = ReturnType<typeof useSyncController>;
