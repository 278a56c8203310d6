import type { AuthStatus, UpdateStatus } from "../lib/records";

export type Screen = "update-required" | "loading" | "signed-in" | "sign-in";

export interface GateInput {
  update: UpdateStatus | undefined;
  // Whether "auth-status" has answered at all, with data or a failure.
  authSettled: boolean;
  auth: AuthStatus | undefined;
}

// Which screen the page shows; first match wins. A required update outranks
// everything, sign-in included.
export function screenFor({ update, authSettled, auth }: GateInput): Screen {
  if (update?.state === "blocked") return "update-required";
  if (!authSettled) return "loading";
  if (auth?.signedIn) return "signed-in";
  return "sign-in";
}
