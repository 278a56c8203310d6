import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fakeCore } from "./__fixtures__/fake-core";
import { initializingRecord } from "./display-state";
import { tallyStatusQuery } from "./queries";
import { SyncStoreProvider, useSyncController, useSyncStore } from "./sync-store";

const handshake = (status: string) => ({ status, product: "Tally", version: "", company: "Demo Traders", detail: "" });

function mount(answers: Record<string, (...args: unknown[]) => unknown>, children: React.ReactNode) {
  const core = fakeCore({
    GetSyncStatus: () => ({ ...initializingRecord("date"), phase: "" }),
    ResolveCompany: () => ({ companyId: "c1", companyName: "Demo Traders", created: false }),
    GetDayBookCoverage: () => null,
    GetSyncHistory: () => null,
    GetPendingUploadCount: () => 0,
    ...answers,
  });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={qc}>
      <SyncStoreProvider>{children}</SyncStoreProvider>
    </QueryClientProvider>,
  );
  return { ...core, qc, view };
}

function Display({ name }: { name: string }) {
  return (
    <p>
      {name}: {useSyncController().display.kind}
    </p>
  );
}

function Log() {
  return (
    <ul>
      {useSyncStore().activity.map((e) => (
        <li key={e.id}>{e.message}</li>
      ))}
    </ul>
  );
}

afterEach(() => {
  cleanup();
  delete window.agentBridge;
});

describe("sync store", () => {
  it("follows the events once, however many views read it, until the layout goes", async () => {
    const { emit, subscribers, view } = mount({ CheckTallyConnection: () => handshake("connected") }, [
      <Display key="a" name="dashboard" />,
      <Display key="b" name="coverage" />,
    ]);
    await screen.findByText("dashboard: ready");
    expect(subscribers()).toBe(3);
    emit("sync:state", { ...initializingRecord("date"), phase: "exporting", runId: "run-1" });
    expect(screen.getByText("dashboard: syncing")).toBeTruthy();
    expect(screen.getByText("coverage: syncing")).toBeTruthy();
    view.unmount();
    expect(subscribers()).toBe(0);
  });

  it("records Tally status changes with no Dashboard shown", async () => {
    let status = "connected";
    const { qc } = mount({ CheckTallyConnection: () => handshake(status) }, <Log />);
    await screen.findByText("Connected to Demo Traders");
    status = "unreachable";
    await act(() => qc.refetchQueries({ queryKey: tallyStatusQuery.queryKey }));
    await screen.findByText("Tally is unreachable");
    status = "connected";
    await act(() => qc.refetchQueries({ queryKey: tallyStatusQuery.queryKey }));
    await waitFor(() => expect(screen.getAllByRole("listitem")).toHaveLength(3));
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Connected to Demo Traders",
      "Tally is unreachable",
      "Connected to Demo Traders",
    ]);
  });
});
