import type { ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { ArrowRight, Clock, Database } from "lucide-react";
import { count, localDateTime } from "../../lib/format";
import { tallyConfigQuery } from "../../lib/queries";
import { Card } from "../../components/ui/card";
import { TallyStatusDot } from "../../components/ui/tally-status-dot";
import { tallyStatusLabel, type TallyStatus } from "../../lib/tally-status";
import { cn } from "../../lib/cn";

function Tile({ label, icon, children }: { label: ReactNode; icon?: ReactNode; children: ReactNode }) {
  return (
    <Card className="flex min-w-0 flex-col px-4 py-3.5">
      <div className="flex flex-wrap items-center gap-x-1.5 gap-y-0.5 text-[13px] text-muted-foreground [&_svg]:size-3.5">
        {icon}
        {label}
      </div>
      {children}
    </Card>
  );
}

// Dates may wrap; names are cut and shown whole on hover.
function Figure({ children, label, cut }: { children: string; label: string; cut?: boolean }) {
  return (
    <p
      aria-label={label}
      data-selectable
      className={cn("mt-1.5 font-heading text-lg leading-snug font-semibold", cut ? "truncate" : "break-words")}
      title={cut ? children : undefined}
    >
      {children}
    </p>
  );
}

// Last sync, records synced and the Tally connection, side by side.
export function Tiles({
  lastSyncAt,
  records,
  tallyStatus,
  company,
  onOpenSettings,
}: {
  lastSyncAt: string | undefined;
  records: number | undefined;
  tallyStatus: TallyStatus;
  company: string | undefined;
  onOpenSettings: () => void;
}) {
  const config = useQuery(tallyConfigQuery);
  return (
    <div className="grid grid-cols-3 gap-3">
      <Tile label="Last sync" icon={<Clock />}>
        <Figure label="Last sync">{lastSyncAt ? localDateTime(lastSyncAt) : "Never"}</Figure>
      </Tile>
      <Tile label="Records synced" icon={<Database />}>
        <Figure label="Records synced">{records !== undefined ? count(records) : "—"}</Figure>
      </Tile>
      <Tile
        label={
          <>
            Tally connection
            {/* Dot and word stay together when the tile is too narrow for the line. */}
            <span className="inline-flex items-center gap-1.5">
              <TallyStatusDot status={tallyStatus} />
              <span className="font-medium text-foreground">{tallyStatusLabel[tallyStatus]}</span>
            </span>
          </>
        }
      >
        <Figure label="Tally company" cut>
          {tallyStatus === "connected" && company ? company : "—"}
        </Figure>
        <span data-selectable className="mt-0.5 truncate font-mono text-xs text-muted-foreground">
          {config.data ? `${config.data.host}:${config.data.port}` : ""}
        </span>
        <div className="mt-1.5">
          <button
            type="button"
            onClick={onOpenSettings}
            className="inline-flex items-center gap-1 text-xs font-medium text-primary hover:underline [&_svg]:size-3"
          >
            Configure <ArrowRight />
          </button>
        </div>
      </Tile>
    </div>
  );
}
