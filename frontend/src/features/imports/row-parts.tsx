import type { KeyboardEvent, ReactNode } from "react";
import { cn } from "../../lib/cn";
import { tones, type Tone } from "../../components/ui/tone";
import type { Piece } from "./import-rules";

// A line built of pieces, each in its own tone.
export function Pieces({ pieces }: { pieces: Piece[] }) {
  return (
    <>
      {pieces.map((p, i) => (
        <span key={i} className={p.tone ? tones[p.tone].text : ""}>
          {p.text}
        </span>
      ))}
    </>
  );
}

export function SourceBadge({ source }: { source: string }) {
  const agent = source === "agent";
  return (
    <span
      className={cn(
        "rounded px-1.5 py-0.5 text-[10px] font-semibold tracking-wide uppercase",
        agent ? "bg-secondary text-primary" : "bg-web-50 text-web-700",
      )}
    >
      {agent ? "agent" : "web"}
    </span>
  );
}

// The icon square at the start of a row.
export function Tile({ tone, children }: { tone: Tone; children: ReactNode }) {
  return (
    <span
      className={cn("flex size-8 shrink-0 items-center justify-center rounded-lg [&_svg]:size-4", tones[tone].tile)}
    >
      {children}
    </span>
  );
}

// Rows sit in a card that clips its overflow: an inset ring shows focus whole.
export const focusRing = "outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary/50";

// Enter and Space act as a click on rows drawn as buttons.
export const activate = (fn: () => void) => (e: KeyboardEvent) => {
  if (e.key === "Enter" || e.key === " ") {
    e.preventDefault();
    fn();
  }
};
