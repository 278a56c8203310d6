import { cn } from "../../lib/cn";
import type { TallyStatus } from "../../lib/tally-status";
import { tones, type Tone } from "./tone";

export const tallyStatusTone: Record<TallyStatus, Tone> = {
  checking: "muted",
  connected: "success",
  no_company: "warning",
  unreachable: "danger",
};

// The coloured dot beside a Tally status; it pulses while checking and
// pings while connected.
export function TallyStatusDot({ status }: { status: TallyStatus }) {
  if (status === "connected") {
    return (
      <span className="relative flex size-2 shrink-0">
        <span className="absolute inline-flex size-full animate-ping rounded-full bg-success-400 opacity-60" />
        <span className="relative inline-flex size-2 rounded-full bg-success-500" />
      </span>
    );
  }
  return (
    <span
      className={cn(
        "size-2 shrink-0 rounded-full",
        tones[tallyStatusTone[status]].dot,
        status === "checking" && "animate-soft-pulse",
      )}
    />
  );
}
