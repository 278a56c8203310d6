import { describe, expect, it } from "vitest";
import { screenFor } from "./screen-gate";
import type { AuthStatus, UpdateState, UpdateStatus } from "../lib/records";

const update = (state: UpdateState): UpdateStatus => ({
  state,
  currentVersion: "v0.8.7",
  latestVersion: "v0.9.0",
  minimumVersion: "",
  notes: "",
  releasedAt: "",
  size: 0,
  dismissed: false,
});
const auth = (signedIn: boolean): AuthStatus => ({ signedIn, email: "a@b.io", name: "", role: "" });

describe("screen gate", () => {
  it.each([
    ["blocked outranks a pending sign-in check", update("blocked"), false, undefined, "update-required"],
    ["blocked outranks being signed in", update("blocked"), true, auth(true), "update-required"],
    ["blocked outranks being signed out", update("blocked"), true, auth(false), "update-required"],
    ["no update answer yet, auth pending", undefined, false, undefined, "loading"],
    ["optional update, auth pending", update("optional"), false, undefined, "loading"],
    ["signed in", update("up-to-date"), true, auth(true), "signed-in"],
    ["signed out", update("optional"), true, auth(false), "sign-in"],
    ["auth read failed", undefined, true, undefined, "sign-in"],
  ] as const)("%s", (_, u, settled, a, screen) => {
    expect(screenFor({ update: u, authSettled: settled, auth: a })).toBe(screen);
  });
});
