import { describe, expect, it } from "vitest";
import { checkedAgo } from "./last-checked";

describe("last checked age", () => {
  it.each([
    [0, "just now"],
    [14.4, "just now"],
    [14.5, "15s ago"],
    [42, "42s ago"],
    [59.4, "59s ago"],
    [59.6, "1m ago"],
    [89, "1m ago"],
    [90, "2m ago"],
    [3600, "60m ago"],
  ])("%d seconds read %j", (seconds, text) => {
    expect(checkedAgo(seconds)).toBe(text);
  });
});
