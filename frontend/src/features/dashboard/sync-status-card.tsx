import { m, useReducedMotion } from "motion/react";
import { Badge } from "../../components/ui/badge";
import { Card } from "../../components/ui/card";
import type { CardKey } from "../../lib/display-state";
import { tones } from "../../components/ui/tone";
import { cn } from "../../lib/cn";
import { cardTable, type CardContext } from "./card-table";

// One card that says what the agent can do or is doing right now.
export function SyncStatusCard({ cardKey, context }: { cardKey: CardKey; context: CardContext }) {
  const row = cardTable[cardKey];
  const still = useReducedMotion();
  return (
    <Card label="Sync status" className="overflow-hidden">
      <div className="flex items-center justify-between gap-3 border-b border-border px-5 py-3.5">
        <h2 className="text-[15px] font-semibold">Sync status</h2>
        <Badge tone={row.tone} pulse={row.pulse}>
          {row.badge}
        </Badge>
      </div>
      <m.div
        key={cardKey}
        data-card-key={cardKey}
        initial={still ? false : { opacity: 0, y: 8 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.3, ease: "easeOut" }}
        className="flex items-start gap-4 px-5 py-5"
      >
        <span className={cn("flex size-14 shrink-0 items-center justify-center rounded-xl", tones[row.tone].tile)}>
          {row.icon}
        </span>
        <div className="min-w-0 flex-1 pt-0.5">
          <h3 className="text-lg leading-snug font-semibold break-words">{row.title(context)}</h3>
          <div className="mt-1 text-sm text-muted-foreground">{row.text(context)}</div>
        </div>
      </m.div>
      <div className="flex flex-wrap items-center gap-2 border-t border-border bg-muted/40 px-5 py-3">
        {row.footer(context)}
      </div>
    </Card>
  );
}
