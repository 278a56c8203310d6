import type { ReceivablesResult } from "../../lib/records";
import { receivablesLines } from "./receivables-lines";

// The receivables lines, each on its own line.
export function ReceivablesSummary({ result }: { result: ReceivablesResult }) {
  return (
    <div className="mt-1.5 space-y-1" data-testid="receivables-summary">
      {receivablesLines(result).map((line, i) => (
        <p
          key={i}
          data-selectable
          className={
            line.kind === "warning" ? "text-[13px] font-medium text-amber-700" : "text-[13px] text-muted-foreground"
          }
        >
          {line.text}
        </p>
      ))}
    </div>
  );
}
