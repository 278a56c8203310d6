import { describe, expect, it } from "vitest";
import { installContextMenuRule } from "./platform";

describe("context menu rule", () => {
  document.body.innerHTML = `
    <button id="b">Go</button>
    <input id="i" />
    <p data-selectable><span id="s">error text</span></p>`;
  installContextMenuRule();

  it.each([
    ["b", true],
    ["i", false],
    ["s", false],
  ])("over #%s suppressed=%s", (id, suppressed) => {
    const ev = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.getElementById(id)!.dispatchEvent(ev);
    expect(ev.defaultPrevented).toBe(suppressed);
  });
});
