import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fakeCore } from "../lib/__fixtures__/fake-core";
import type { ImportJob } from "../lib/records";
import { SyncStoreProvider } from "../lib/sync-store";
import { CoverageCard } from "../features/calendar/coverage-card";
import { DashboardView } from "../features/dashboard/dashboard-view";
import { ImportDetails } from "../features/imports/import-details";
import { ImportsView } from "../features/imports/imports-view";

const now = new Date().toISOString();
const job = (change: Partial<ImportJob>): ImportJob => ({
  id: "",
  tallyCompanyId: "c1",
  fileName: "",
  status: "done",
  totalParsed: 10,
  processed: 10,
  created: 8,
  updated: 0,
  skippedNoParty: 0,
  skippedUnchanged: 0,
  skippedOtherTypes: 0,
  error: "",
  flagged: false,
  source: "agent",
  syncRunId: "",
  summary: null,
  createdAt: now,
  updatedAt: now,
  ...change,
});

const active = job({ id: "j1", fileName: "active-upload.xml", status: "processing", processed: 4 });
const flagged = job({
  id: "j2",
  fileName: "flagged-upload.xml",
  flagged: true,
  skippedNoParty: 2,
  summary: {
    byType: { Sales: 8 },
    dateRange: { from: "2025-04-01", to: "2025-04-02" },
    noPartyDateRange: { from: "2025-04-02", to: "2025-04-02" },
    cancelledSkipped: 0,
    missingParties: [
      { name: "Sharma Stores", partyType: "Customer", state: "Goa", gstin: "", gstRegistrationType: "", count: 2 },
    ],
  },
});
const failed = job({ id: "j3", fileName: "failed-upload.xml", status: "failed", error: "bad voucher date" });

const answers = {
  CheckTallyConnection: () => ({ status: "connected", product: "Tally", version: "", company: "Demo", detail: "" }),
  GetTallyConfig: () => ({ host: "127.0.0.1", port: 9000 }),
  ResolveCompany: () => ({ companyId: "c1", companyName: "Demo", created: false }),
  GetDayBookCoverage: () => ({
    days: [
      { date: "2025-04-01", count: 3 },
      { date: "2025-04-05", count: 12 },
    ],
    syncState: { lastSyncDate: "2025-04-07", lastAlterId: 42, lastSyncSuccessfulAt: "", lastError: "export timed out" },
    orgCreatedAt: "",
    orgName: "Demo Organisation",
    refetchRanges: null,
    receivables: null,
  }),
  GetSyncHistory: () => [
    {
      id: 7,
      orgId: "o",
      companyId: "c1",
      pass: "date",
      fromDate: "2025-04-07",
      toDate: "2025-04-07",
      status: "queued",
      jobId: "",
      created: 0,
      updated: 0,
      skippedNoParty: 0,
      skippedUnchanged: 0,
      error: "",
      startedAt: now,
      finishedAt: now,
    },
  ],
  GetPendingUploadCount: () => 0,
  GetSyncStatus: () => ({ phase: "" }),
  GetAutoSync: () => ({ enabled: false, intervalMinutes: 30, nextRunAt: "", paused: "" }),
  ListImports: () => [active, flagged, failed],
};

// Select-text styling alone gives neither the text cursor nor the context
// menu: only the marking does.
const styledOnly = () =>
  [...document.querySelectorAll<HTMLElement>("[class]")].filter(
    (el) => /(^|\s)select-(text|all)(\s|$)/.test(el.getAttribute("class")!) && !el.closest("[data-selectable]"),
  );

function expectCopyable(texts: (string | RegExp)[]) {
  for (const text of texts) {
    const shown = screen.getAllByText(text);
    expect(
      shown.filter((el) => !el.closest("[data-selectable]")),
      String(text),
    ).toEqual([]);
  }
  expect(styledOnly()).toEqual([]);
}

afterEach(() => {
  cleanup();
  delete window.agentBridge;
});

describe("selectable values", () => {
  it("marks every value a user may copy, and nothing is selectable by style alone", async () => {
    fakeCore(answers);
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={qc}>
        <SyncStoreProvider>
          <DashboardView onOpenSettings={() => {}} onOpenImports={() => {}} coverage={<CoverageCard />} />
          <ImportsView />
        </SyncStoreProvider>
      </QueryClientProvider>,
    );
    await screen.findByText("Sync now", {}, { timeout: 10_000 });
    await screen.findByText("active-upload.xml");
    expectCopyable([
      /synced through/,
      "Last sync error: export timed out",
      /2 Apr 2025 – 4 Apr 2025/,
      "active-upload.xml",
      /Processing · 4 \/ 10 vouchers/,
      "Queued offline — uploads on the next sync",
      "flagged-upload.xml",
      /8 imported/,
      "bad voucher date",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Details of flagged-upload.xml" }));
    await screen.findByText("Sharma Stores");
    expectCopyable(["Sharma Stores"]);

    // A failed job's report, which no row opens.
    cleanup();
    render(<ImportDetails job={failed} syncing={false} onClose={() => {}} onSync={() => {}} />);
    expectCopyable(["bad voucher date"]);
  });
});
