import { describe, expect, it } from "vitest";
import { withDismissed } from "./queries";
import type { UpdateStatus } from "./records";

const offered: UpdateStatus = {
  state: "optional",
  currentVersion: "v0.8.7",
  latestVersion: "v1.3.0",
  minimumVersion: "",
  notes: "",
  releasedAt: "",
  size: 0,
  dismissed: false,
};

describe("dismissing an update", () => {
  it("marks the cached status only when it still offers the dismissed version", () => {
    expect(withDismissed(offered, "v1.3.0")?.dismissed).toBe(true);
    expect(withDismissed(offered, "v1.2.0")).toBe(offered);
    expect(withDismissed(undefined, "v1.3.0")).toBeUndefined();
  });
});
