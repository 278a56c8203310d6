import type { ReactNode } from "react";
import { cn } from "../../lib/cn";
import { tones, type Tone } from "./tone";

export function Badge({ tone, pulse, children }: { tone: Tone; pulse?: boolean; children: ReactNode }) {
  return (
    <span
      className={cn(
        "inline-flex shrink-0 items-center gap-1.5 rounded-full px-2.5 py-1 text-xs font-medium whitespace-nowrap",
        tones[tone].soft,
      )}
    >
      <span className={cn("size-1.5 rounded-full", tones[tone].dot, pulse && "animate-soft-pulse")} />
      {children}
    </span>
  );
}
