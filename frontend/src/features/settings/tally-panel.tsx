import { useEffect, useState, type ReactNode } from "react";
import { useIsFetching, useQuery } from "@tanstack/react-query";
import { AnimatePresence, m } from "motion/react";
import { FolderOpen, Pencil, PlugZap, RefreshCw, Server, Unplug, X } from "lucide-react";
import type { HandshakeResult } from "../../lib/records";
import { tallyConfigQuery, tallyStatusQuery } from "../../lib/queries";
import { Badge } from "../../components/ui/badge";
import { tallyStatusTone } from "../../components/ui/tally-status-dot";
import { cn } from "../../lib/cn";
import { Button } from "../../components/ui/button";
import { tones } from "../../components/ui/tone";
import { Card } from "../../components/ui/card";
import { Spinner } from "../../components/ui/spinner";
import { tallyStatusOf, type TallyStatus } from "../../lib/tally-status";
import { AddressForm } from "./address-form";
import { checkedAgo } from "./last-checked";

const badge: Record<TallyStatus, string> = {
  checking: "Checking…",
  connected: "Connected",
  no_company: "No company open",
  unreachable: "Not connected",
};

const tileIcon: Record<TallyStatus, ReactNode> = {
  checking: <Spinner className="size-6" />,
  connected: <PlugZap className="size-6" />,
  no_company: <FolderOpen className="size-6" />,
  unreachable: <Unplug className="size-6" />,
};

export function TallyPanel({ onAddressSaved }: { onAddressSaved: (host: string, port: number) => void }) {
  const tally = useQuery(tallyStatusQuery);
  const config = useQuery(tallyConfigQuery);
  const checking = useIsFetching({ queryKey: tallyStatusQuery.queryKey }) > 0;
  const status = tallyStatusOf(tally);
  const [editing, setEditing] = useState(false);
  // The outcome of the last save, until the form is opened or closed again.
  const [saved, setSaved] = useState<HandshakeResult | null>(null);

  const address = config.data ? `${config.data.host}:${config.data.port}` : "";
  const result = tally.data;
  const detail = result?.detail || "Tally could not be reached.";
  let title: string;
  let line: string;
  switch (status) {
    case "checking":
      title = "Looking for Tally…";
      line = `Probing ${address || "the saved address"}`;
      break;
    case "connected":
      title = result?.company ?? "";
      line = result?.version ? `${result.product} ${result.version}` : (result?.product ?? "");
      break;
    case "no_company":
      title = "Tally is running";
      line = detail;
      break;
    case "unreachable":
      title = "Can't reach Tally";
      line = detail;
      break;
  }

  return (
    <Card label="Tally Connection">
      <div className="flex items-start justify-between gap-4 border-b border-border px-5 py-4">
        <div>
          <h2 className="font-semibold">Tally Connection</h2>
          <LastChecked at={tally.dataUpdatedAt} />
        </div>
        <Badge tone={tallyStatusTone[status]} pulse={status === "checking" || status === "connected"}>
          {badge[status]}
        </Badge>
      </div>

      <div className="px-5 py-5">
        <m.div
          key={status}
          initial={{ opacity: 0, y: 6 }}
          animate={{ opacity: 1, y: 0 }}
          transition={{ duration: 0.3 }}
          className="flex items-center gap-4"
        >
          <span
            className={cn(
              "flex size-14 shrink-0 items-center justify-center rounded-xl",
              tones[tallyStatusTone[status]].tile,
            )}
          >
            {tileIcon[status]}
          </span>
          <div className="min-w-0">
            <p className="truncate font-semibold" data-selectable title={title}>
              {title}
            </p>
            <p className="mt-0.5 text-sm text-muted-foreground" data-selectable>
              {line}
            </p>
          </div>
        </m.div>

        {saved?.status === "unreachable" && status === "unreachable" && (
          <p className="mt-4 rounded-[var(--radius)] border px-3 py-2.5 text-[13px] border-warning-200 bg-warning-50 text-warning-800">
            Settings saved — Tally isn't reachable there yet. It will connect automatically once Tally is running.
          </p>
        )}

        {address && (
          <div className="mt-5 flex items-center gap-2 rounded-[var(--radius)] bg-muted/60 px-3 py-2.5 text-sm">
            <Server className="size-4 text-muted-foreground" />
            <span className="text-muted-foreground">Address</span>
            <span data-selectable className="ml-auto font-mono text-[13px]">
              {address}
            </span>
          </div>
        )}

        <div className="mt-4 flex gap-2">
          <Button variant="outline" size="sm" disabled={checking} onClick={() => void tally.refetch()}>
            <RefreshCw className={checking ? "animate-spin" : ""} />
            {checking ? "Checking…" : "Retry"}
          </Button>
          <Button
            variant="outline"
            size="sm"
            onClick={() => {
              setSaved(null);
              setEditing((v) => !v);
            }}
          >
            {editing ? (
              <>
                <X /> Close
              </>
            ) : (
              <>
                <Pencil /> Edit
              </>
            )}
          </Button>
        </div>

        <AnimatePresence initial={false}>
          {editing && config.data && (
            <m.div
              key="form"
              initial={{ height: 0, opacity: 0 }}
              animate={{ height: "auto", opacity: 1 }}
              exit={{ height: 0, opacity: 0 }}
              transition={{ duration: 0.25 }}
              className="overflow-hidden"
            >
              <AddressForm
                saved={config.data}
                onCancel={() => setEditing(false)}
                onSaved={(res, host, port) => {
                  setSaved(res);
                  setEditing(false);
                  onAddressSaved(host, port);
                }}
              />
            </m.div>
          )}
        </AnimatePresence>
      </div>
    </Card>
  );
}

// "Last checked …", kept current every ten seconds.
function LastChecked({ at }: { at: number }) {
  const [now, setNow] = useState(() => Date.now());
  // A newer check than `now` shows as "just now" until the next tick.
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 10_000);
    return () => clearInterval(t);
  }, [at]);
  return (
    <p className="mt-0.5 text-[13px] text-muted-foreground">
      {at ? `Last checked ${checkedAgo(Math.max(0, now - at) / 1000)}` : "Checking connection…"}
    </p>
  );
}
