import { useEffect } from "react";
import { useQuery } from "@tanstack/react-query";
import { ArrowRight, ListChecks, Settings } from "lucide-react";
import { tallyConfigQuery, tallyStatusQuery } from "../../lib/queries";
import { Button } from "../../components/ui/button";
import { Card } from "../../components/ui/card";
import { TallyStatusDot, tallyStatusLabel, tallyStatusOf } from "../shell/tally-status";

// Until the sync dashboard lands: the heading, the Tally connection and the
// way to Settings and Imports. Reports the Tally status to the activity log
// while shown, as the dashboard will.
export function DashboardPlaceholder({
  onTallyStatus,
  onOpenSettings,
  onOpenImports,
}: {
  onTallyStatus: (status: string, company: string) => void;
  onOpenSettings: () => void;
  onOpenImports: () => void;
}) {
  const tally = useQuery(tallyStatusQuery);
  const config = useQuery(tallyConfigQuery);
  const status = tallyStatusOf(tally);
  const reported = tally.data?.status ?? "";
  const company = tally.data?.company ?? "";

  useEffect(() => onTallyStatus(reported, company), [reported, company, onTallyStatus]);

  return (
    <div className="mx-auto max-w-3xl animate-fade-up px-8 py-8">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold tracking-tight">Dashboard</h1>
          <p className="mt-1 text-sm text-muted-foreground">Sync Tally with Tavrix</p>
        </div>
        <Button variant="outline" size="sm" onClick={onOpenImports}>
          <ListChecks /> Imports <ArrowRight />
        </Button>
      </div>
      <Card className="mt-6 p-5">
        <div className="flex items-center gap-2 text-[13px] text-muted-foreground">
          Tally connection
          <TallyStatusDot status={status} />
          <span className="text-foreground">{tallyStatusLabel[status]}</span>
        </div>
        <p className="mt-2 truncate text-xl font-semibold" data-selectable>
          {status === "connected" && company ? company : "—"}
        </p>
        <div className="mt-1 flex items-center gap-3">
          {config.data && (
            <span data-selectable className="truncate font-mono text-xs text-muted-foreground">
              {config.data.host}:{config.data.port}
            </span>
          )}
          <Button variant="ghost" size="sm" className="ml-auto text-primary" onClick={onOpenSettings}>
            <Settings /> Configure <ArrowRight />
          </Button>
        </div>
      </Card>
    </div>
  );
}
