import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ViewGuard } from "./view-guard";

let broken = true;
function Flaky() {
  if (broken) throw new Error("cannot read coverage");
  return <p>drawn</p>;
}

afterEach(cleanup);

describe("view guard", () => {
  it("contains a failing view, logs it, and draws it again on request", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <div>
        <nav>sidebar</nav>
        <ViewGuard>
          <Flaky />
        </ViewGuard>
      </div>,
    );
    expect(screen.getByText("Something broke while drawing this screen")).toBeTruthy();
    expect(screen.getByText("cannot read coverage")).toBeTruthy();
    expect(screen.getByText("sidebar")).toBeTruthy();
    expect(log).toHaveBeenCalledWith("render crash:", expect.any(Error));

    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("drawn")).toBeTruthy();
    log.mockRestore();
  });
});
