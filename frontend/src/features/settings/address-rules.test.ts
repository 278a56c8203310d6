import { describe, expect, it } from "vitest";
import { checkAddress } from "./address-rules";

describe("Tally address rules", () => {
  it.each([
    ["localhost", undefined],
    ["  192.168.1.20  ", undefined],
    ["http://tally.local", undefined],
    ["HTTPS://tally.local", undefined],
    ["", "Enter a host name or IP address"],
    ["   ", "Enter a host name or IP address"],
    ["localhost:9000", "Enter the port in the port field"],
    ["http://localhost:9000", "Enter the port in the port field"],
    ["::1", "Enter the port in the port field"],
  ])("host %j", (host, error) => {
    expect(checkAddress(host, "9000").host).toBe(error);
  });

  it.each([
    ["9000", undefined],
    [" 9000 ", undefined],
    ["1", undefined],
    ["65535", undefined],
    ["0", "Port must be 1–65535"],
    ["65536", "Port must be 1–65535"],
    ["90a0", "Enter a port number"],
    ["-1", "Enter a port number"],
    ["", "Enter a port number"],
  ])("port %j", (port, error) => {
    expect(checkAddress("localhost", port).port).toBe(error);
  });
});
