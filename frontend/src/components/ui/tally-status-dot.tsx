import type { TallyStatus } from "../../lib/tally-status";

// The coloured dot beside a Tally status; it pulses while checking and
// pings while connected.
export function TallyStatusDot({ status }: { status: TallyStatus }) {
  switch (status) {
    case "checking":
      return <span className="size-2 shrink-0 animate-soft-pulse rounded-full bg-muted-foreground/60" />;
    case "connected":
      return (
        <span className="relative flex size-2 shrink-0">
          <span className="absolute inline-flex size-full animate-ping rounded-full bg-emerald-400 opacity-60" />
          <span className="relative inline-flex size-2 rounded-full bg-emerald-500" />
        </span>
      );
    case "no_company":
      return <span className="size-2 shrink-0 rounded-full bg-amber-500" />;
    case "unreachable":
      return <span className="size-2 shrink-0 rounded-full bg-red-500" />;
  }
}
