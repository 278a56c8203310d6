import { count } from "../../lib/format";
import type { ReceivablesResult } from "../../lib/records";
import { counted } from "./plural";

// One line of the receivables summary: plain lines in muted text, warnings
// in amber.
export interface ReceivablesLine {
  kind: "plain" | "warning";
  text: string;
}

// The first three names, then how many more there are.
export function nameList(names: readonly string[] | null | undefined): string {
  const all = names ?? [];
  const shown = all.slice(0, 3).join(", ");
  return all.length > 3 ? `${shown}, +${count(all.length - 3)} more` : shown;
}

const plain = (text: string): ReceivablesLine => ({ kind: "plain", text });
const warning = (text: string): ReceivablesLine => ({ kind: "warning", text });

function figures(r: ReceivablesResult): string {
  if (r.ledgers === 0) return "No customer balances under Sundry Debtors — there's nothing for DSO to work from yet.";
  const parts = [counted(r.ledgers, " customer balance", " customer balances")];
  if (r.failedStep !== "bills") {
    parts.push(
      r.billsStored === r.bills
        ? counted(r.bills, " open bill", " open bills")
        : `${count(r.billsStored)} of ${count(r.bills)} open bills stored`,
    );
  }
  if (r.billsSettled > 0) parts.push(`${count(r.billsSettled)} settled`);
  if (r.ledgersDeactivated > 0) parts.push(`${count(r.ledgersDeactivated)} no longer in Tally`);
  return `${parts.join(" · ")}.`;
}

function exportNotes(r: ReceivablesResult): string {
  const parts: string[] = [];
  if (r.skippedNonDebtor > 0) parts.push(`${counted(r.skippedNonDebtor, " ledger", " ledgers")} skipped as non-debtor`);
  if (r.emptyBalance > 0) parts.push(`${count(r.emptyBalance)} with no balance`);
  // Plural even for one: it reads as a category, not a count.
  if (r.withoutDueDate > 0) parts.push(`${count(r.withoutDueDate)} bills with no due date`);
  if (r.advanceCount > 0) parts.push(counted(r.advanceCount, " advance", " advances"));
  return parts.join(" · ");
}

// The lines that describe a receivables pass, in the order shown.
export function receivablesLines(r: ReceivablesResult): ReceivablesLine[] {
  if (r.skipped) return [plain("Receivables weren't synced — this organisation doesn't use DSO.")];
  if (r.failedStep === "ledgers") {
    return [
      warning(
        `Receivables weren't updated this run (${r.detail}). Vouchers synced normally, but Tavrix's outstanding bills are from the last successful sync — re-run receivables.`,
      ),
    ];
  }
  if (r.failedStep === "agent") {
    return [
      warning(`Receivables stopped on an internal error (${r.detail}). Vouchers synced normally — re-run receivables.`),
    ];
  }

  const lines = [plain(figures(r))];
  if (r.failedStep === "bills") {
    lines.push(
      warning(
        `Open bills weren't updated (${r.detail}). The customer balances above are current; the bill list is from the last successful sync.`,
      ),
    );
  }
  if (r.failedStep === "reconciliation") {
    lines.push(
      warning(
        `These couldn't be checked against Tally's Sundry Debtors total (${r.detail}). They were stored — re-sync to confirm them.`,
      ),
    );
  }
  const notes = exportNotes(r);
  if (!r.failedStep && r.unverified) {
    lines.push(
      warning(
        `Tally's export carried no Sundry Debtors group, so these couldn't be checked${notes ? ` (${notes})` : ""}.`,
      ),
    );
  }
  if (!r.failedStep && !r.unverified && !r.reconciled) {
    lines.push(
      warning(
        `Receivables don't match Tally's Sundry Debtors total${r.variance ? ` (off by ${r.variance})` : ""}. Re-sync before relying on DSO.${notes ? ` In this export: ${notes}.` : ""}`,
      ),
    );
  }
  const unmatched = r.unmatchedLedgers ?? [];
  if (unmatched.length > 0) {
    const n = r.bills - r.billsStored;
    lines.push(
      warning(
        `${counted(n, " open bill", " open bills")} named a ledger we haven't synced and ${n === 1 ? "wasn't" : "weren't"} stored (${nameList(unmatched)}) — check for a renamed ledger in Tally.`,
      ),
    );
  }
  if (r.unmapped > 0) {
    lines.push(
      warning(
        `${counted(r.unmapped, " customer balance", " customer balances")} reached no party in Tavrix (${nameList(r.unmappedNames)}) — map them in Tavrix so they count towards DSO.`,
      ),
    );
  }
  return lines;
}
