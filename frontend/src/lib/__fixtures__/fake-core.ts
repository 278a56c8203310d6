import { act } from "@testing-library/react";
import { vi } from "vitest";

type Handler = (payload: unknown) => void;

// A core that answers from a table and lets the test push events.
export function fakeCore(answers: Record<string, (...args: unknown[]) => unknown>) {
  const handlers = new Map<string, Set<Handler>>();
  const call = vi.fn(async (method: string, ...args: unknown[]) => {
    const answer = answers[method];
    if (!answer) throw new Error(`unexpected call ${method}`);
    return answer(...args);
  });
  window.agentBridge = {
    call,
    on(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
    environment: async () => ({ platform: "linux" }),
    minimise() {},
    toggleMaximise() {},
    quit() {},
  };
  const emit = (event: string, payload: unknown) => act(() => handlers.get(event)?.forEach((h) => h(payload)));
  return { call, emit, subscribers: () => [...handlers.values()].reduce((n, s) => n + s.size, 0) };
}
