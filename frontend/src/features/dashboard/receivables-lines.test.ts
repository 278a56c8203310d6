import { describe, expect, it } from "vitest";
import type { ReceivablesResult } from "../../lib/records";
import { nameList, receivablesLines } from "./receivables-lines";

// A clean pass: everything stored and reconciled.
const clean: ReceivablesResult = {
  skipped: false,
  ledgers: 12,
  unmapped: 0,
  bills: 30,
  billsStored: 30,
  billsSettled: 0,
  outstandingTotal: "",
  reconciled: true,
  unverified: false,
  variance: "",
  unmappedNames: null,
  unmatchedLedgers: null,
  skippedNonDebtor: 0,
  emptyBalance: 0,
  ledgersDeactivated: 0,
  withoutDueDate: 0,
  advanceCount: 0,
  failedStep: "",
  detail: "",
};

const P = (text: string) => ({ kind: "plain", text });
const W = (text: string) => ({ kind: "warning", text });

describe("receivables lines", () => {
  it.each<[string, Partial<ReceivablesResult>, { kind: string; text: string }[]]>([
    ["clean pass", {}, [P("12 customer balances · 30 open bills.")]],
    [
      "singular counts, settled and deactivated figures",
      { ledgers: 1, bills: 1, billsStored: 1, billsSettled: 4, ledgersDeactivated: 2 },
      [P("1 customer balance · 1 open bill · 4 settled · 2 no longer in Tally.")],
    ],
    ["some bills not stored", { billsStored: 27 }, [P("12 customer balances · 27 of 30 open bills stored.")]],
    [
      "skipped hides everything else",
      { skipped: true, failedStep: "bills", reconciled: false, unmapped: 3 },
      [P("Receivables weren't synced — this organisation doesn't use DSO.")],
    ],
    [
      "ledgers step failed",
      { failedStep: "ledgers", detail: "upload ledgers: HTTP 500", unmapped: 2 },
      [
        W(
          "Receivables weren't updated this run (upload ledgers: HTTP 500). Vouchers synced normally, but Tavrix's outstanding bills are from the last successful sync — re-run receivables.",
        ),
      ],
    ],
    [
      "agent failed",
      { failedStep: "agent", detail: "parse bills: bad XML" },
      [
        W(
          "Receivables stopped on an internal error (parse bills: bad XML). Vouchers synced normally — re-run receivables.",
        ),
      ],
    ],
    [
      "bills step failed: no bill figure, then the bills warning",
      { failedStep: "bills", detail: "timed out", billsSettled: 2, reconciled: false },
      [
        P("12 customer balances · 2 settled."),
        W(
          "Open bills weren't updated (timed out). The customer balances above are current; the bill list is from the last successful sync.",
        ),
      ],
    ],
    [
      "reconciliation failed outranks unverified and mismatch",
      { failedStep: "reconciliation", detail: "HTTP 503", unverified: true, reconciled: false, emptyBalance: 3 },
      [
        P("12 customer balances · 30 open bills."),
        W(
          "These couldn't be checked against Tally's Sundry Debtors total (HTTP 503). They were stored — re-sync to confirm them.",
        ),
      ],
    ],
    [
      "unverified without notes",
      { unverified: true, reconciled: false },
      [
        P("12 customer balances · 30 open bills."),
        W("Tally's export carried no Sundry Debtors group, so these couldn't be checked."),
      ],
    ],
    [
      "unverified with every note; one due-date bill stays plural",
      { unverified: true, skippedNonDebtor: 1, emptyBalance: 2, withoutDueDate: 1, advanceCount: 1 },
      [
        P("12 customer balances · 30 open bills."),
        W(
          "Tally's export carried no Sundry Debtors group, so these couldn't be checked (1 ledger skipped as non-debtor · 2 with no balance · 1 bills with no due date · 1 advance).",
        ),
      ],
    ],
    [
      "mismatch with no variance and no notes",
      { reconciled: false },
      [
        P("12 customer balances · 30 open bills."),
        W("Receivables don't match Tally's Sundry Debtors total. Re-sync before relying on DSO."),
      ],
    ],
    [
      "mismatch with variance and notes",
      { reconciled: false, variance: "₹1,250.00", skippedNonDebtor: 2, advanceCount: 3 },
      [
        P("12 customer balances · 30 open bills."),
        W(
          "Receivables don't match Tally's Sundry Debtors total (off by ₹1,250.00). Re-sync before relying on DSO. In this export: 2 ledgers skipped as non-debtor · 3 advances.",
        ),
      ],
    ],
    [
      "one unmatched bill",
      { billsStored: 29, unmatchedLedgers: ["Old Name Traders"] },
      [
        P("12 customer balances · 29 of 30 open bills stored."),
        W(
          "1 open bill named a ledger we haven't synced and wasn't stored (Old Name Traders) — check for a renamed ledger in Tally.",
        ),
      ],
    ],
    [
      "four unmatched ledgers list three and a remainder",
      { billsStored: 25, unmatchedLedgers: ["A", "B", "C", "D"] },
      [
        P("12 customer balances · 25 of 30 open bills stored."),
        W(
          "5 open bills named a ledger we haven't synced and weren't stored (A, B, C, +1 more) — check for a renamed ledger in Tally.",
        ),
      ],
    ],
    [
      "unmapped balances, singular and plural",
      { unmapped: 1, unmappedNames: ["Kiran Stores"] },
      [
        P("12 customer balances · 30 open bills."),
        W(
          "1 customer balance reached no party in Tavrix (Kiran Stores) — map them in Tavrix so they count towards DSO.",
        ),
      ],
    ],
    [
      "no ledgers replaces the figures even with stored bills; warnings still follow",
      { ledgers: 0, bills: 5, billsStored: 5, unmapped: 2, unmappedNames: ["X", "Y"] },
      [
        P("No customer balances under Sundry Debtors — there's nothing for DSO to work from yet."),
        W("2 customer balances reached no party in Tavrix (X, Y) — map them in Tavrix so they count towards DSO."),
      ],
    ],
  ])("%s", (_, change, lines) => {
    expect(receivablesLines({ ...clean, ...change })).toEqual(lines);
  });

  it("lists names: absent, up to three, and the rest counted", () => {
    expect(nameList(null)).toBe("");
    expect(nameList(["A", "B", "C"])).toBe("A, B, C");
    expect(nameList(["A", "B", "C", "D", "E"])).toBe("A, B, C, +2 more");
  });
});
