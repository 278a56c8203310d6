/*
 * Holds the JavaScript that gives the page promise-based calls and event subscriptions over one
 * JSON message channel. A call takes the next id, keeps its resolve and reject functions in
 * pending under that id and posts the request; reply with the same id settles the promise and
 * drops the entry. The window commands and drag carry no id, so nothing comes back for them.
 */
#include "shell/gtk/page_runtime.h"

namespace tavrix::gtkshell {

// The view points at a string literal, so it stays valid for the whole program. In the script, a
// reply whose id is no longer pending is ignored. event walks a copy of the handler set, so a
// handler may subscribe or unsubscribe while it runs, and on wraps each function in its own entry,
// so the same function added twice is removed one subscription at a time.
std::string_view bridgeRuntime() {
  // Replies and events come back through __agentBridgeNative, which only
  // the window's own scripts call.
  static constexpr std::string_view kRuntime = R"JS(
(() => {
  "use strict";
  const post = (msg) => window.webkit.messageHandlers.agentBridge.postMessage(JSON.stringify(msg));
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;

  Object.defineProperty(window, "__agentBridgeNative", {
    value: Object.freeze({
      reply(id, ok, value) {
        const p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (ok) p.resolve(value); else p.reject(new Error(value));
      },
      event(name, payload) {
        for (const entry of [...(handlers.get(name) || [])]) {
          try { entry.fn(payload); } catch (e) { console.error("event handler:", e); }
        }
      },
    }),
  });

  window.agentBridge = Object.freeze({
    call(method, ...args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        post({ kind: "call", id, method: String(method), args });
      });
    },
    on(event, fn) {
      const name = String(event);
      if (!handlers.has(name)) handlers.set(name, new Set());
      const entry = { fn };
      handlers.get(name).add(entry);
      return () => { handlers.get(name).delete(entry); };
    },
    environment() { return Promise.resolve({ platform: "linux" }); },
    minimise() { post({ kind: "minimise" }); },
    toggleMaximise() { post({ kind: "toggleMaximise" }); },
    quit() { post({ kind: "quit" }); },
  });

  // A single primary press inside a drag region, not inside a no-drag
  // region, moves the window; a double-click stays with the page.
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || e.detail !== 1) return;
    const t = e.target instanceof Element ? e.target : null;
    if (!t || !t.closest(".drag-region") || t.closest(".no-drag-region")) return;
    e.preventDefault();
    post({ kind: "drag" });
  }, true);
})();
)JS";
  return kRuntime;
}

}  // namespace tavrix::gtkshell
