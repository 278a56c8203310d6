import { environment, hasShell } from "./bridge";
import type { Platform } from "./records";

const known: ReadonlySet<string> = new Set(["windows", "darwin", "linux"]);

let detection: Promise<Platform> | undefined;

// Asks the shell once per page load and marks the document root with the
// answer, which the title strip and layout key off.
export function detectPlatform(): Promise<Platform> {
  detection ??= (async (): Promise<Platform> => {
    if (!hasShell()) return "web";
    try {
      const { platform } = await environment();
      return known.has(platform) ? (platform as Platform) : "web";
    } catch {
      return "web";
    }
  })().then((p) => {
    document.documentElement.dataset.platform = p;
    return p;
  });
  return detection;
}

// The context menu only over text a user may edit or copy.
export function installContextMenuRule(doc: Document = document): void {
  doc.addEventListener("contextmenu", (e) => {
    const target = e.target instanceof Element ? e.target : null;
    const allowed = target?.closest(
      'input, textarea, [contenteditable=""], [contenteditable="true"], [data-selectable]',
    );
    if (!allowed) e.preventDefault();
  });
}
