import { Minus, X } from "lucide-react";
import { minimiseWindow, quitApp, toggleMaximiseWindow } from "../lib/bridge";
import { usePlatform } from "../lib/use-platform";

// The frameless window's own title strip: drags the window, toggles
// maximised on a double-click, and carries the two buttons: the window has
// no frame of its own to close or minimise it by.
export function TitleStrip() {
  const platform = usePlatform();
  if (platform === "web") return null;
  return (
    <div
      className="drag-region fixed inset-x-0 top-0 z-40 flex h-9 justify-end"
      onDoubleClick={() => toggleMaximiseWindow()}
    >
      {(platform === "windows" || platform === "linux") && (
        <div className="no-drag-region flex" onDoubleClick={(e) => e.stopPropagation()}>
          <button
            type="button"
            tabIndex={-1}
            aria-label="Minimize"
            title="Minimize"
            onClick={() => minimiseWindow()}
            className="flex h-9 w-[46px] items-center justify-center text-foreground/70 hover:bg-muted"
          >
            <Minus className="size-4" />
          </button>
          <button
            type="button"
            tabIndex={-1}
            aria-label="Close"
            title="Close"
            onClick={() => quitApp()}
            className="flex h-9 w-[46px] items-center justify-center text-foreground/70 hover:bg-danger-600 hover:text-white"
          >
            <X className="size-4" />
          </button>
        </div>
      )}
    </div>
  );
}
