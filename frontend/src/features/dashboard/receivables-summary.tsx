import type { ReceivablesResult } from "../../lib/records";
import { cn } from "../../lib/cn";
import { receivablesLines } from "./receivables-lines";

// The receivables lines, each on its own line.
export function ReceivablesSummary({ result }: { result: ReceivablesResult }) {
  return (
    <div className="mt-1.5 space-y-1" data-testid="receivables-summary">
      {receivablesLines(result).map((line, i) => (
        <p
          key={i}
          data-selectable
          className={cn(
            "text-[13px]",
            line.kind === "warning" ? "font-medium text-warning-700" : "text-muted-foreground",
          )}
        >
          {line.text}
        </p>
      ))}
    </div>
  );
}
