import type { UseQueryResult } from "@tanstack/react-query";
import type { HandshakeResult } from "../../lib/records";

export type TallyStatus = "checking" | "connected" | "no_company" | "unreachable";

// The status a view shows for the "tally-status" read: checking until it
// has answered; a failed read or an unknown answer counts as unreachable.
export function tallyStatusOf(q: Pick<UseQueryResult<HandshakeResult>, "data" | "isError">): TallyStatus {
  const s = q.data?.status;
  if (s === "connected" || s === "no_company" || s === "unreachable") return s;
  if (q.data || q.isError) return "unreachable";
  return "checking";
}

export const tallyStatusLabel: Record<TallyStatus, string> = {
  checking: "Checking…",
  connected: "Connected",
  no_company: "No company",
  unreachable: "Offline",
};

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
