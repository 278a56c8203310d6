import { ArrowRight, Download, Power } from "lucide-react";
import { openDownloadPage, quitForUpdate } from "../../lib/bridge";
import type { UpdateStatus } from "../../lib/records";
import { Button } from "../../components/ui/button";
import { Card } from "../../components/ui/card";
import { LogoMark } from "../../components/ui/logo";
import { InstallSteps } from "./install-steps";

// Replaces the whole page when this version may no longer sync.
export function UpdateRequiredScreen({ status }: { status: UpdateStatus }) {
  return (
    <div className="h-full overflow-y-auto pt-9">
      <div className="mx-auto flex max-w-[28rem] animate-fade-up flex-col items-center px-6 pb-10 text-center">
        <LogoMark size={34} />
        <h1 className="mt-5 text-2xl font-bold tracking-tight">Update required</h1>
        <p className="mt-2 text-sm text-muted-foreground">
          This version can no longer sync with Tavrix. Update to continue.
        </p>
        <p className="mt-4 inline-flex items-center gap-2 rounded-full border border-border bg-card px-3 py-1 font-mono text-xs">
          <s className="text-muted-foreground">{status.currentVersion}</s>
          <ArrowRight className="size-3.5 text-muted-foreground" />
          <b>{status.latestVersion}</b>
        </p>
        {status.notes && (
          <p data-selectable className="mt-4 text-sm">
            {status.notes}
          </p>
        )}
        <Card className="mt-6 w-full p-5 text-left">
          <InstallSteps />
        </Card>
        <Button size="lg" className="mt-6 w-full" onClick={() => void openDownloadPage().catch(() => {})}>
          <Download /> Download update
        </Button>
        <Button variant="muted" className="mt-2 w-full" onClick={() => void quitForUpdate().catch(() => {})}>
          <Power /> Close app
        </Button>
      </div>
    </div>
  );
}
