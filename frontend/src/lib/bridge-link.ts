// The bridge as the shell injects it, untyped: the one place that reads
// window.agentBridge. bridge.ts types and checks what passes through.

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
    // Replies to the reads index.html sends while the page's code loads, by
    // method; the first screen cannot show before they arrive.
    __agentEarly?: Map<string, Promise<unknown>>;
  }
}

export function agent(): AgentBridge | undefined {
  return typeof window === "undefined" ? undefined : window.agentBridge;
}

// The early reply to method, once; undefined when none was sent or it was taken.
export function takeEarly(method: string): Promise<unknown> | undefined {
  const early = typeof window === "undefined" ? undefined : window.__agentEarly;
  const reply = early?.get(method);
  early?.delete(method);
  return reply;
}
