// Every cached read of the page, declared once: key, reader, freshness,
// polling and retry. Views use these options as they are and change the
// cache only through the keys declared here.
import { queryOptions, type QueryClient } from "@tanstack/react-query";
import * as bridge from "./bridge";
import type { ImportJob, UpdateStatus } from "./records";

const minute = 60_000;
const forever = Infinity;

export const authStatusQuery = queryOptions({
  queryKey: ["auth-status"],
  queryFn: bridge.getAuthStatus,
  staleTime: forever,
  retry: false,
});

export const appInfoQuery = queryOptions({
  queryKey: ["app-info"],
  queryFn: bridge.getAppInfo,
  staleTime: forever,
});

export const tallyStatusQuery = queryOptions({
  queryKey: ["tally-status"],
  queryFn: bridge.checkTallyConnection,
  staleTime: minute,
  // A healthy connection is checked less often than a missing one.
  refetchInterval: (q) => (q.state.data?.status === "connected" ? minute : 20_000),
  retry: false,
  refetchOnWindowFocus: true,
});

export const tallyConfigQuery = queryOptions({
  queryKey: ["tally-config"],
  queryFn: bridge.getTallyConfig,
  staleTime: forever,
});

// Read only while Tally reports an open company.
export const resolvedCompanyQuery = (tallyConnected: boolean) =>
  queryOptions({
    queryKey: ["resolved-company"],
    queryFn: bridge.resolveCompany,
    staleTime: minute,
    retry: false,
    enabled: tallyConnected,
  });

export const dayBookCoverageQuery = (companyId: string | undefined) =>
  queryOptions({
    queryKey: ["day-book-coverage", companyId],
    queryFn: () => bridge.getDayBookCoverage(companyId!),
    refetchInterval: minute,
    enabled: !!companyId,
  });

export const syncHistoryQuery = (companyId: string | undefined) =>
  queryOptions({
    queryKey: ["sync-history", companyId],
    queryFn: async () => (await bridge.getSyncHistory(companyId!)) ?? [],
    enabled: !!companyId,
  });

export const pendingUploadsQuery = queryOptions({
  queryKey: ["pending-uploads"],
  queryFn: bridge.getPendingUploadCount,
  refetchInterval: minute,
});

export function hasUnfinishedJob(jobs: readonly ImportJob[] | undefined): boolean {
  return (jobs ?? []).some((j) => j.status !== "done" && j.status !== "failed");
}

export const importTasksQuery = (companyId: string | undefined) =>
  queryOptions({
    queryKey: ["import-tasks", companyId],
    queryFn: async () => (await bridge.listImports(companyId!, false)) ?? [],
    // Follows running jobs closely, finished ones lazily.
    refetchInterval: (q) => (hasUnfinishedJob(q.state.data) ? 2_000 : 15_000),
    enabled: !!companyId,
  });

export const updateStatusQuery = queryOptions({
  queryKey: ["update-status"],
  queryFn: bridge.checkForUpdate,
  staleTime: 5 * minute,
  // Retried soon when no decision could be made. Keeps running in the
  // background so a required update takes over even in a hidden window.
  refetchInterval: (q) => (q.state.data?.state === "unknown" ? 5 * minute : 6 * 60 * minute),
  refetchIntervalInBackground: true,
  retry: false,
  refetchOnWindowFocus: true,
});

// Polled so the "next at" time and the reason for a pause stay current.
export const autoSyncQuery = queryOptions({
  queryKey: ["auto-sync"],
  queryFn: bridge.getAutoSync,
  refetchInterval: 30_000,
});

export const serverUrlQuery = queryOptions({
  queryKey: ["server-url"],
  queryFn: bridge.getServerURL,
  staleTime: forever,
});

// What a finished run changes on the server and locally.
export function rereadAfterRun(qc: QueryClient): Promise<void> {
  return Promise.all([
    qc.invalidateQueries({ queryKey: ["sync-history"] }),
    qc.invalidateQueries({ queryKey: ["day-book-coverage"] }),
    qc.invalidateQueries({ queryKey: pendingUploadsQuery.queryKey }),
    qc.invalidateQueries({ queryKey: autoSyncQuery.queryKey }),
  ]).then(() => undefined);
}

// The cached status after a dismissal: only the version that was dismissed
// is marked, so a newer offer that arrived meanwhile still shows.
export function withDismissed(status: UpdateStatus | undefined, version: string): UpdateStatus | undefined {
  if (!status || status.latestVersion !== version) return status;
  return { ...status, dismissed: true };
}
