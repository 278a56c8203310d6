import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ImportJob, SyncState } from "../../lib/records";
import { fakeCore } from "../../lib/__fixtures__/fake-core";
import { initializingRecord } from "../../lib/display-state";
import { SyncStoreProvider } from "../../lib/sync-store";
import { DashboardView } from "./dashboard-view";

const connected = { status: "connected", product: "Tally", version: "", company: "Demo Traders", detail: "" };
const coverage = (lastSyncDate: string) => ({
  days: [],
  syncState: { lastSyncDate, lastAlterId: 0, lastSyncSuccessfulAt: "", lastError: "" },
  orgCreatedAt: "",
  orgName: "Demo Organisation",
  refetchRanges: null,
  receivables: null,
});
const baseAnswers = {
  CheckTallyConnection: () => connected,
  GetTallyConfig: () => ({ host: "127.0.0.1", port: 9000 }),
  ResolveCompany: () => ({ companyId: "c1", companyName: "Demo Traders", created: false }),
  GetDayBookCoverage: () => coverage(""),
  GetSyncHistory: () => null,
  GetPendingUploadCount: () => 0,
  GetSyncStatus: () => ({ ...initializingRecord("date"), phase: "" }),
};

function show(answers: Record<string, (...args: unknown[]) => unknown>) {
  const core = fakeCore({ ...baseAnswers, ...answers });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={qc}>
      <SyncStoreProvider>
        <DashboardView onOpenSettings={() => {}} onOpenImports={() => {}} coverage={null} />
      </SyncStoreProvider>
    </QueryClientProvider>,
  );
  return { ...core, view };
}

const state = (change: Partial<SyncState>): SyncState => ({ ...initializingRecord("date"), runId: "run-1", ...change });

const job = (change: Partial<ImportJob>): ImportJob => ({
  id: "",
  tallyCompanyId: "",
  fileName: "",
  status: "processing",
  totalParsed: 0,
  processed: 0,
  created: 0,
  updated: 0,
  skippedNoParty: 0,
  skippedUnchanged: 0,
  skippedOtherTypes: 0,
  error: "",
  flagged: false,
  source: "",
  syncRunId: "",
  summary: null,
  createdAt: "",
  updatedAt: "",
  ...change,
});

afterEach(() => {
  cleanup();
  delete window.agentBridge;
});

describe("dashboard sync controller", () => {
  it("shows the initializing card at once, before the core answers the start", async () => {
    let settle = () => {};
    const { call } = show({ StartDayBookSync: () => new Promise<void>((r) => (settle = r)) });
    // The file's first render also loads its modules: slow on a busy machine.
    fireEvent.click(await screen.findByRole("button", { name: "Start first sync" }, { timeout: 10_000 }));
    expect(screen.getByText("Initializing sync…")).toBeTruthy();
    expect(call).toHaveBeenCalledWith("StartDayBookSync", "c1", "", "");
    await act(async () => settle());
  });

  it("shows a refused start as the run's error", async () => {
    show({
      StartDayBookSync: () => {
        throw new Error("a sync is already running");
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Start first sync" }));
    expect(await screen.findByText("Sync didn't finish")).toBeTruthy();
    expect(screen.getByText("a sync is already running")).toBeTruthy();
  });

  it("follows the run's phases and transfers, and re-reads what a finished run changed", async () => {
    const { call, emit } = show({ GetDayBookCoverage: () => coverage("2025-04-30") });
    await screen.findByRole("button", { name: "Sync now" });
    emit("sync:state", state({ phase: "exporting", fromDate: "2025-04-01", toDate: "2025-04-30" }));
    emit("sync:transfer", { runId: "run-1", stage: "export", bytes: 48_200_000, totalBytes: 0, elapsedMs: 900 });
    expect(screen.getByText("Reading vouchers from Tally…")).toBeTruthy();
    expect(screen.getByText("2025-04-01 → 2025-04-30")).toBeTruthy();
    expect(screen.getByText("Reading from Tally… 48.2 MB")).toBeTruthy();

    emit("sync:state", state({ phase: "uploading" }));
    expect(screen.queryByTestId("transfer-line")).toBeNull();
    emit("sync:transfer", { runId: "run-1", stage: "upload", bytes: 630, totalBytes: 1000, elapsedMs: 300 });
    expect(screen.getByText("Uploading 63%")).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "Upload" }).getAttribute("aria-valuenow")).toBe("63");

    emit("sync:state", state({ phase: "importing", jobId: "job-1" }));
    emit("sync:job-progress", job({ id: "job-1", processed: 40, totalParsed: 120 }));
    expect(screen.getByText("40 / 120 vouchers")).toBeTruthy();

    const reads = () => call.mock.calls.filter(([m]) => m === "GetPendingUploadCount").length;
    const before = reads();
    emit("sync:state", state({ phase: "done", totals: { ...state({}).totals, created: 12 } }));
    expect(screen.getByText("All caught up")).toBeTruthy();
    expect(screen.getByText("12 new.")).toBeTruthy();
    await vi.waitFor(() => expect(reads()).toBe(before + 1));
  });

  it("keeps a newer event over a late status answer and unsubscribes when closed", async () => {
    let answer: (s: SyncState) => void = () => {};
    const { emit, view, subscribers } = show({ GetSyncStatus: () => new Promise((r) => (answer = r)) });
    await screen.findByText("Bring “Demo Traders” into Tavrix");
    emit("sync:state", state({ phase: "importing" }));
    await act(async () => answer(state({ phase: "exporting" })));
    expect(screen.getByText("Importing on the server…")).toBeTruthy();
    expect(subscribers()).toBe(3);
    view.unmount();
    expect(subscribers()).toBe(0);
  });

  it("shows a running sync as blocked while Tally does not answer", async () => {
    const { emit } = show({
      CheckTallyConnection: () => ({ ...connected, status: "unreachable", detail: "connection refused" }),
    });
    emit("sync:state", state({ phase: "exporting" }));
    expect(await screen.findByText("Connect to Tally")).toBeTruthy();
    expect(screen.getByText("connection refused")).toBeTruthy();
  });
});
