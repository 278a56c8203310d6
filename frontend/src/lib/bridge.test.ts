import { afterEach, describe, expect, it, vi } from "vitest";
import { getAppInfo, listImports, noShellMessage, onEvent, setTallyConfig, type AgentBridge } from "./bridge";
import { errorText } from "./error-text";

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
});

describe("bridge", () => {
  it("fails every call when no shell is present", async () => {
    await expect(getAppInfo()).rejects.toThrow(noShellMessage);
    expect(onEvent("sync:state", () => {})).toBeTypeOf("function");
  });

  it("passes arguments positionally and defaults the ongoing-only flag", async () => {
    const b = fakeBridge();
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
});
