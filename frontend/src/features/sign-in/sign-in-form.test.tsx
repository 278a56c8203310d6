import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { SignInForm } from "./sign-in-form";

function renderForm(call: (method: string, ...args: unknown[]) => Promise<unknown>) {
  window.agentBridge = {
    call: vi.fn(call),
    on: () => () => {},
    environment: async () => ({ platform: "linux" }),
    minimise() {},
    toggleMaximise() {},
    quit() {},
  };
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <SignInForm />
    </QueryClientProvider>,
  );
  return { qc, call: window.agentBridge.call };
}

const email = () => screen.getByLabelText("Email") as HTMLInputElement;
const password = () => screen.getByLabelText("Password") as HTMLInputElement;
const submit = () => fireEvent.click(screen.getByRole("button", { name: /Sign in/ }));

afterEach(() => {
  cleanup();
  delete window.agentBridge;
});

describe("sign-in form", () => {
  it("checks on submit, focuses the first bad field, then re-checks as the user types", () => {
    const { call } = renderForm(async () => null);
    fireEvent.change(email(), { target: { value: "demo@tavrix.example" } });
    fireEvent.change(password(), { target: { value: "1234567" } });
    expect(screen.queryByText("Password must be at least 8 characters")).toBeNull();

    submit();
    expect(screen.getByText("Password must be at least 8 characters")).toBeTruthy();
    expect(document.activeElement).toBe(password());
    expect(call).not.toHaveBeenCalled();

    fireEvent.change(password(), { target: { value: "12345678" } });
    expect(screen.queryByText("Password must be at least 8 characters")).toBeNull();
  });

  it("shows and hides the password without losing it", () => {
    renderForm(async () => null);
    fireEvent.change(password(), { target: { value: "secret-pw" } });
    fireEvent.click(screen.getByRole("button", { name: "Show password" }));
    expect(password().type).toBe("text");
    fireEvent.click(screen.getByRole("button", { name: "Hide password" }));
    expect(password().type).toBe("password");
    expect(password().value).toBe("secret-pw");
  });

  it("shows the core's failure text in the warning box", async () => {
    const { call } = renderForm(async () => {
      throw new Error("Invalid email or password");
    });
    fireEvent.change(email(), { target: { value: "demo@tavrix.example" } });
    fireEvent.change(password(), { target: { value: "wrong-password" } });
    submit();
    expect((await screen.findByRole("alert")).textContent).toBe("⚠Invalid email or password");
    expect(call).toHaveBeenCalledWith("Login", "demo@tavrix.example", "wrong-password");
  });

  it("sets the auth status from the answer and reads it again", async () => {
    const signedIn = { signedIn: true, email: "demo@tavrix.example", name: "Demo", role: "member" };
    const { qc, call } = renderForm(async () => signedIn);
    fireEvent.change(email(), { target: { value: "demo@tavrix.example" } });
    fireEvent.change(password(), { target: { value: "demo-password" } });
    submit();
    await waitFor(() => expect(qc.getQueryData(["auth-status"])).toEqual(signedIn));
    // Nothing observes the key here, so the re-read only marks it stale.
    expect(qc.getQueryState(["auth-status"])?.isInvalidated).toBe(true);
    expect(call).toHaveBeenCalledTimes(1);
  });
});
