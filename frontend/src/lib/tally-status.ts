import type { UseQueryResult } from "@tanstack/react-query";
import type { HandshakeResult } from "./records";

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
