// The bridge as the shell injects it, untyped: the one place that reads
// window.agentBridge. bridge.ts types and checks what passes through; the
// page's first reads are sent from here before the rest of the page has
// loaded, since the first screen cannot show before their replies.

// What the shells inject (the desktop window at document start, the web
// shell inside index.html).
export interface AgentBridge {
  call(method: string, ...args: unknown[]): Promise<unknown>;
  on(event: string, handler: (payload: unknown) => void): () => void;
  environment(): Promise<{ platform: string }>;
  minimise(): void;
  toggleMaximise(): void;
  quit(): void;
}

declare global {
  interface Window {
    agentBridge?: AgentBridge;
  }
}

export function agent(): AgentBridge | undefined {
  return typeof window === "undefined" ? undefined : window.agentBridge;
}

// What the first screen is gated on (see app/screen-gate.ts): an update the
// core requires, and whether anyone is signed in.
export const firstReads = ["CheckForUpdate", "GetAuthStatus"] as const;

// Replies to calls sent before the page's code ran, by method; each is
// handed to the first call of its method and then forgotten.
const early = new Map<string, Promise<unknown>>();

// Sends each argument-less read now; without a shell, nothing.
export function sendEarly(methods: readonly string[]): void {
  const b = agent();
  if (!b) return;
  for (const m of methods) {
    const reply = b.call(m);
    // Its taker sees a failure; an untaken one is not an unhandled rejection.
    reply.catch(() => {});
    early.set(m, reply);
  }
}

// The early reply to method, once; undefined when none was sent or it was taken.
export function takeEarly(method: string): Promise<unknown> | undefined {
  const reply = early.get(method);
  early.delete(method);
  return reply;
}
