import { describe, expect, it } from "vitest";
import { checkSignIn } from "./sign-in-rules";

const okPassword = "12345678";

describe("sign-in rules", () => {
  it.each([
    ["demo@tavrix.example", true],
    ["first.last+tag@mail.example.co.in", true],
    ["o'neil@firm.example", true],
    ["a@b.io", true],
    ["", false],
    [".lead@firm.example", false],
    ["double..dot@firm.example", false],
    ["ends.with.dot.@firm.example", false],
    ["no-at.example", false],
    ["x@-firm.example", false],
    ["x@firm.c", false],
    ["x@firm", false],
    [" demo@tavrix.example", false],
    ["demo@tavrix.example ", false],
  ])("e-mail %j valid=%s", (email, valid) => {
    expect(checkSignIn(email, okPassword).email).toBe(valid ? undefined : "Enter a valid email address");
  });

  it.each([
    ["1234567", false],
    ["12345678", true],
    ["        ", true],
    ["", false],
  ])("password %j valid=%s", (password, valid) => {
    expect(checkSignIn("a@b.io", password).password).toBe(valid ? undefined : "Password must be at least 8 characters");
  });
});
