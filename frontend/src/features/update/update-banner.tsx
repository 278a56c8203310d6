import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowRight, Download, Sparkles, X } from "lucide-react";
import { dismissUpdate, openDownloadPage } from "../../lib/bridge";
import { updateStatusQuery, withDismissed } from "../../lib/queries";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { InstallSteps } from "./install-steps";

// The strip offering an optional update above the views.
export function UpdateBanner() {
  const qc = useQueryClient();
  const update = useQuery(updateStatusQuery);
  const [open, setOpen] = useState(false);
  const dismiss = useMutation({
    mutationFn: dismissUpdate,
    onSuccess: (_, version) => qc.setQueryData(updateStatusQuery.queryKey, (s) => withDismissed(s, version)),
  });

  const s = update.data;
  if (!s || s.state !== "optional" || s.dismissed) return null;
  return (
    <div className="flex h-11 shrink-0 items-center gap-3 border-b border-primary/15 bg-primary/[0.06] px-5 text-[13px]">
      <Sparkles className="size-4 shrink-0 text-primary" />
      <p className="min-w-0 flex-1 truncate">
        <span className="font-medium">Version {s.latestVersion} is available</span>
        {s.notes && <span className="text-muted-foreground"> — {s.notes}</span>}
      </p>
      <Button variant="ghost" size="sm" className="text-primary hover:bg-primary/10" onClick={() => setOpen(true)}>
        How to update <ArrowRight />
      </Button>
      <button
        type="button"
        aria-label="Dismiss update notification"
        disabled={dismiss.isPending}
        onClick={() => dismiss.mutate(s.latestVersion)}
        className="flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-primary/10 hover:text-foreground disabled:opacity-50"
      >
        <X className="size-4" />
      </button>
      <Dialog
        open={open}
        onOpenChange={setOpen}
        title={`Update to ${s.latestVersion}`}
        description={s.notes || "A newer version of Tavrix Sync Agent is available."}
      >
        <div className="mt-5">
          <InstallSteps />
        </div>
        <Button
          size="lg"
          className="mt-5 w-full"
          onClick={() => {
            void openDownloadPage().catch(() => {});
            setOpen(false);
          }}
        >
          <Download /> Download update
        </Button>
      </Dialog>
    </div>
  );
}
