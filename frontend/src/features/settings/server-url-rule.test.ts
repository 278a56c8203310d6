import { describe, expect, it } from "vitest";
import { checkServerURL } from "./server-url-rule";

describe("server URL rule", () => {
  it.each([
    ["https://app.tavrix.io", true],
    ["  http://127.0.0.1:8080/  ", true],
    ["app.tavrix.io", false],
    ["/api", false],
    ["", false],
  ])("%j valid=%s", (url, valid) => {
    expect(checkServerURL(url)).toBe(valid ? undefined : "Enter a valid URL, e.g. https://app.tavrix.io");
  });
});
