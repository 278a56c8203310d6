import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useIsFetching, useQuery, useQueryClient } from "@tanstack/react-query";
import * as bridge from "../../lib/bridge";
import { errorText } from "../../lib/error-text";
import {
  dayBookCoverageQuery,
  pendingUploadsQuery,
  resolvedCompanyQuery,
  syncHistoryQuery,
  tallyStatusQuery,
} from "../../lib/queries";
import type { SyncState, SyncTransfer } from "../../lib/records";
import { followSyncEvents, runEnded } from "../../lib/sync-events";
import { tallyStatusOf } from "../../lib/tally-status";
import {
  coverageCursor,
  displayState,
  failedStartRecord,
  initializingRecord,
  passOfStart,
  type Progress,
} from "./display-state";
import { historyEntries } from "./history";

const noCompanyText = "No Tally company resolved yet — check the Tally connection.";

// The page side of syncing for one view: follows the core while the view
// is shown, derives what to display and starts and cancels runs.
export function useSyncController() {
  const qc = useQueryClient();
  const tally = useQuery(tallyStatusQuery);
  const tallyStatus = tallyStatusOf(tally);
  const company = useQuery(resolvedCompanyQuery(tally.data?.status === "connected"));
  const companyId = company.data?.companyId;
  const coverage = useQuery(dayBookCoverageQuery(companyId));
  const history = useQuery(syncHistoryQuery(companyId));
  const pending = useQuery(pendingUploadsQuery);
  const recheckingTally = useIsFetching({ queryKey: tallyStatusQuery.queryKey }) > 0;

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

  const startDayBook = useCallback(
    async (fromDate?: string, toDate?: string) => {
      if (!companyId) return replace(failedStartRecord("date", noCompanyText));
      replace(initializingRecord(passOfStart(fromDate, toDate), fromDate ?? "", toDate ?? ""));
      setTransfer(null);
      try {
        await bridge.startDayBookSync(companyId, fromDate ?? "", toDate ?? "");
      } catch (e) {
        replace(failedStartRecord("date", errorText(e)));
      }
    },
    [companyId, replace],
  );

  const startReceivables = useCallback(async () => {
    if (!companyId) return replace(failedStartRecord("receivables", noCompanyText));
    replace(initializingRecord("receivables"));
    setTransfer(null);
    try {
      await bridge.startReceivablesSync(companyId);
    } catch (e) {
      replace(failedStartRecord("receivables", errorText(e)));
    }
  }, [companyId, replace]);

  const cancel = useCallback(() => void bridge.cancelSync().catch(() => {}), []);
  const recheckTally = useCallback(() => void tally.refetch(), [tally]);

  // Derived once per read, so views that memoise on it see a stable list.
  const entries = useMemo(() => historyEntries(history.data), [history.data]);

  const companyError = company.isError ? errorText(company.error) : undefined;
  const display = displayState(tallyStatus, tally.data?.detail ?? "", record, progress, transfer);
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
    recheckTally,
    startDayBook,
    startReceivables,
    cancel,
  };
}

export type SyncController = ReturnType<typeof useSyncController>;
