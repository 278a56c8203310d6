import { useEffect, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { getAppInfo, onEvent } from "../../lib/bridge";
import { errorText } from "../../lib/error-text";
import type { SyncState } from "../../lib/records";
import { Card } from "../../components/ui/card";
import { LogoMark } from "../../components/ui/logo-mark";

// A plain status screen: proves the page reaches the core and hears its
// events until the real views take this place.
export function StatusScreen() {
  const info = useQuery({ queryKey: ["app-info"], queryFn: getAppInfo, staleTime: Infinity });
  const [lastState, setLastState] = useState<SyncState | null>(null);

  useEffect(() => onEvent("sync:state", setLastState), []);

  return (
    <div className="flex h-full flex-col">
      <div className="drag-region h-9 shrink-0" />
      <main className="flex flex-1 items-center justify-center p-6">
        <Card className="w-full max-w-sm">
          <div className="flex items-center gap-3">
            <LogoMark size={34} />
            <div>
              <h1 className="font-heading text-lg font-bold">
                tav<span className="text-primary">rix</span>
              </h1>
              <p className="text-xs text-muted-foreground">Sync Agent</p>
            </div>
          </div>
          <dl className="mt-6 space-y-2 text-sm">
            <div className="flex justify-between gap-4">
              <dt className="text-muted-foreground">Version</dt>
              <dd data-testid="app-version" data-selectable className="font-mono">
                {info.isPending ? "…" : info.isError ? "—" : info.data.version}
              </dd>
            </div>
            <div className="flex justify-between gap-4">
              <dt className="text-muted-foreground">Sync</dt>
              <dd data-testid="sync-phase" className="font-mono">
                {lastState?.phase || "idle"}
              </dd>
            </div>
          </dl>
          {info.isError && (
            <p data-selectable className="mt-4 text-sm text-destructive">
              ⚠ {errorText(info.error)}
            </p>
          )}
        </Card>
      </main>
    </div>
  );
}
