import type { ReactNode } from "react";

export type Tone = "muted" | "green" | "amber" | "red" | "sky" | "primary";

export const toneText: Record<Tone, string> = {
  muted: "bg-muted text-muted-foreground",
  green: "bg-emerald-50 text-emerald-700",
  amber: "bg-amber-50 text-amber-700",
  red: "bg-red-50 text-red-700",
  sky: "bg-sky-50 text-sky-700",
  primary: "bg-secondary text-secondary-foreground",
};

export const toneDot: Record<Tone, string> = {
  muted: "bg-muted-foreground/60",
  green: "bg-emerald-500",
  amber: "bg-amber-500",
  red: "bg-red-500",
  sky: "bg-sky-500",
  primary: "bg-primary",
};

export function Badge({ tone, pulse, children }: { tone: Tone; pulse?: boolean; children: ReactNode }) {
  return (
    <span
      className={`inline-flex shrink-0 items-center gap-1.5 rounded-full px-2.5 py-1 text-xs font-medium whitespace-nowrap ${toneText[tone]}`}
    >
      <span className={`size-1.5 rounded-full ${toneDot[tone]} ${pulse ? "animate-soft-pulse" : ""}`} />
      {children}
    </span>
  );
}
