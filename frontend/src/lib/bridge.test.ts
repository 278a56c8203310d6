import { afterEach, describe, expect, it, vi } from "vitest";
import {
  checkForUpdate,
  getAppInfo,
  getAuthStatus,
  getSyncStatus,
  listImports,
  noShellMessage,
  onEvent,
  setTallyConfig,
  type AgentBridge,
} from "./bridge";
import { errorText } from "./error-text";
import indexHtml from "../../index.html?raw";

// The page's own first script, as index.html carries it, run against the
// shell the test set up.
const earlyScript = /<script>([\s\S]*?)<\/script>/.exec(indexHtml)![1];
function runIndexScript() {
  new Function(earlyScript)();
}

function fakeBridge(overrides: Partial<AgentBridge> = {}): AgentBridge {
  return {
    call: vi.fn(async () => null),
    on: vi.fn(() => () => {}),
    environment: vi.fn(async () => ({ platform: "linux" })),
    minimise: vi.fn(),
    toggleMaximise: vi.fn(),
    quit: vi.fn(),
    ...overrides,
  };
}

afterEach(() => {
  delete window.agentBridge;
  delete window.__agentEarly;
});

describe("bridge", () => {
  it("fails every call when no shell is present", async () => {
    await expect(getAppInfo()).rejects.toThrow(noShellMessage);
    expect(onEvent("sync:state", () => {})).toBeTypeOf("function");
  });

  it("passes arguments positionally and defaults the ongoing-only flag", async () => {
    const handshake = { status: "connected", product: "Tally", version: "", company: "Demo", detail: "" };
    const b = fakeBridge({ call: vi.fn(async (method: string) => (method === "SetTallyConfig" ? handshake : null)) });
    window.agentBridge = b;
    await setTallyConfig("tally.local", 9000);
    await listImports("c-1");
    expect(b.call).toHaveBeenNthCalledWith(1, "SetTallyConfig", "tally.local", 9000);
    expect(b.call).toHaveBeenNthCalledWith(2, "ListImports", "c-1", false);
  });

  it("keeps the core's error text and turns failures into display text", async () => {
    window.agentBridge = fakeBridge({
      call: async () => {
        throw new Error("a sync is already running");
      },
    });
    const err = await getAppInfo().catch((e: unknown) => e);
    expect(errorText(err)).toBe("a sync is already running");
    expect(errorText("plain text")).toBe("plain text");
    expect(errorText({ message: "not an Error" })).toBe("Something went wrong");
    expect(errorText(undefined)).toBe("Something went wrong");
  });

  it("rejects a reply that does not fit its record, naming the method and the field", async () => {
    const state = {
      phase: "done",
      pass: "date",
      fromDate: "",
      toDate: "",
      jobId: "",
      detail: "",
      runId: "r",
      orgName: "",
      queued: false,
      sweepSkipped: false,
      tooLarge: null,
      totals: {
        created: 0,
        updated: 0,
        skippedNoParty: 0,
        skippedUnchanged: 0,
        chunksUploaded: 1,
        chunksSkipped: 0,
        chunksQueued: 0,
        chunksTooLarge: 0,
      },
    };
    const cases: [string, unknown, string | null][] = [
      ["a reply as the core sends it", state, null],
      ["a nested number sent as text", { ...state, totals: { ...state.totals, created: "3" } }, "totals.created"],
      ["a list where null or a list belongs", { ...state, tooLarge: "2024-04" }, "tooLarge"],
      ["a key left out", { ...state, runId: undefined }, "runId"],
      ["no record at all", null, "answer from the core"],
    ];
    for (const [what, reply, at] of cases) {
      window.agentBridge = fakeBridge({ call: async () => reply });
      const result = await getSyncStatus().then(
        (s) => s,
        (e: unknown) => e,
      );
      if (at === null) expect(result, what).toEqual(state);
      else {
        expect(result, what).toBeInstanceOf(Error);
        expect((result as Error).message, what).toMatch(new RegExp(`^GetSyncStatus: unexpected ${at}`));
      }
    }
  });

  it("drops an event that does not fit its record, and says so", () => {
    let deliver: (payload: unknown) => void = () => {};
    window.agentBridge = fakeBridge({
      on: (_, handler) => {
        deliver = handler;
        return () => {};
      },
    });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: unknown[] = [];
    onEvent("sync:transfer", (t) => seen.push(t));
    const transfer = { runId: "r", stage: "upload", bytes: 10, totalBytes: 20, elapsedMs: 5 };
    deliver(transfer);
    deliver({ ...transfer, stage: "download" });
    expect(seen).toEqual([transfer]);
    expect(String(log.mock.calls[0][0])).toMatch(/^Error: sync:transfer: unexpected stage in the core's answer/);
    log.mockRestore();
  });

  it("sends the reads the first screen waits on from index.html, before the page's code", () => {
    const b = fakeBridge();
    window.agentBridge = b;
    runIndexScript();
    // What the screen gate decides on: a required update, and who is signed in.
    expect(vi.mocked(b.call).mock.calls).toEqual([["CheckForUpdate"], ["GetAuthStatus"]]);
  });

  it("answers the first read of a method sent early from that reply, checked, and asks the core afresh after", async () => {
    const auth = { signedIn: true, email: "a@b.in", name: "A", role: "admin" };
    const b = fakeBridge({ call: vi.fn(async () => auth) });
    window.agentBridge = b;
    runIndexScript();
    expect(b.call).toHaveBeenCalledTimes(2);
    await expect(getAuthStatus()).resolves.toEqual(auth);
    expect(b.call).toHaveBeenCalledTimes(2);
    await expect(getAuthStatus()).resolves.toEqual(auth);
    expect(b.call).toHaveBeenCalledTimes(3);
    // A read nobody sent early goes to the core.
    await getAppInfo().catch(() => {});
    expect(b.call).toHaveBeenLastCalledWith("GetAppInfo");
  });

  it("fails the first read with what its early reply failed with: the core's text, or a record that does not fit", async () => {
    window.agentBridge = fakeBridge({
      call: async (method: string) => {
        if (method === "GetAuthStatus") throw new Error("keyring locked");
        return { state: 7 };
      },
    });
    runIndexScript();
    await expect(getAuthStatus()).rejects.toThrow("keyring locked");
    await expect(checkForUpdate()).rejects.toThrow(/^CheckForUpdate: unexpected state in the core's answer/);
  });

  it("sends nothing early without a shell", async () => {
    runIndexScript();
    expect(window.__agentEarly).toBeUndefined();
    await expect(getAuthStatus()).rejects.toThrow(noShellMessage);
  });
});
