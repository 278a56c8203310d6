#include "shell/web/page_runtime.h"

namespace tavrix::webshell {

namespace {

// The token comes from the page URL's fragment and never leaves this page
// except in the bridge's own requests.
constexpr std::string_view kRuntime = R"JS(<script>
(() => {
  "use strict";
  const token = new URLSearchParams(location.hash.slice(1)).get("token") || "";
  const handlers = new Map();
  const listening = new Set();
  let source = null;

  function deliver(name, ev) {
    let payload;
    try { payload = JSON.parse(ev.data); } catch { return; }
    for (const entry of [...(handlers.get(name) || [])]) {
      try { entry.fn(payload); } catch (e) { console.error("event handler:", e); }
    }
  }

  window.agentBridge = Object.freeze({
    async call(method, ...args) {
      const res = await fetch("/__bridge/call", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Bridge-Token": token },
        body: JSON.stringify({ method, args }),
      });
      const text = await res.text();
      if (!res.ok) throw new Error(text || "bridge: HTTP " + res.status);
      const reply = JSON.parse(text);
      if (!reply.ok) throw new Error(reply.error);
      return reply.value;
    },
    on(event, fn) {
      const name = String(event);
      if (!handlers.has(name)) handlers.set(name, new Set());
      const entry = { fn };
      handlers.get(name).add(entry);
      source ??= new EventSource("/__bridge/events?token=" + encodeURIComponent(token));
      if (!listening.has(name)) {
        listening.add(name);
        source.addEventListener(name, (ev) => deliver(name, ev));
      }
      return () => { handlers.get(name).delete(entry); };
    },
    environment() {
      return Promise.reject(new Error("no desktop window: the page runs in a browser"));
    },
    minimise() {},
    toggleMaximise() {},
    quit() {},
  });
})();
</script>)JS";

}  // namespace

std::string pageWithRuntime(std::string_view indexHTML) {
  std::string out(indexHTML);
  auto head = out.find("<head>");
  std::size_t at = head == std::string::npos ? 0 : head + 6;
  out.insert(at, kRuntime);
  return out;
}

}  // namespace tavrix::webshell
