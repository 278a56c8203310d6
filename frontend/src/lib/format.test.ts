import { describe, expect, it } from "vitest";
import { dayLabel, dayHeading, monthHeading, parseIsoDate, shortDate, shortDay } from "./format";

describe("dates", () => {
  it("reads ISO dates as local midnight and rejects impossible ones", () => {
    expect(parseIsoDate("2025-04-05")?.getTime()).toBe(new Date(2025, 3, 5).getTime());
    expect(parseIsoDate("2025-02-30")).toBeNull();
    expect(parseIsoDate("2025-4-5")).toBeNull();
  });

  it("prints the fixed Indian English formats, and unreadable dates as received", () => {
    expect(shortDate("2025-04-05")).toBe("5 Apr 2025");
    expect(shortDay("2025-04-05")).toBe("5 Apr");
    expect(dayHeading("2025-04-05")).toBe("5 April");
    expect(monthHeading("2025-04-05")).toBe("April 2025");
    expect(shortDate("soon")).toBe("soon");
  });

  it("labels today and yesterday across midnight", () => {
    const now = new Date(2025, 3, 5, 0, 10);
    expect(dayLabel(new Date(2025, 3, 5, 0, 1), now)).toBe("Today");
    expect(dayLabel(new Date(2025, 3, 4, 23, 59), now)).toBe("Yesterday");
    expect(dayLabel(new Date(2025, 3, 3, 12, 0), now)).not.toMatch(/Today|Yesterday/);
  });
});
