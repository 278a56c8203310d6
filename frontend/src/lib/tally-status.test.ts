import { describe, expect, it } from "vitest";
import { tallyStatusOf } from "./tally-status";
import type { HandshakeResult } from "./records";

const answer = (status: string) => ({ status, product: "", version: "", company: "", detail: "" }) as HandshakeResult;

describe("Tally status shown", () => {
  it.each([
    ["no answer yet", undefined, false, "checking"],
    ["failed read", undefined, true, "unreachable"],
    ["connected", answer("connected"), false, "connected"],
    ["no company", answer("no_company"), false, "no_company"],
    ["unreachable", answer("unreachable"), false, "unreachable"],
    ["empty status", answer(""), false, "unreachable"],
    ["old answer kept after a failed re-read", answer("connected"), true, "connected"],
  ] as const)("%s", (_, data, isError, shown) => {
    expect(tallyStatusOf({ data, isError })).toBe(shown);
  });
});
