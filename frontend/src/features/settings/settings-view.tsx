import { useQuery } from "@tanstack/react-query";
import { appInfoQuery } from "../../lib/queries";
import { AutoSyncPanel } from "./auto-sync-panel";
import { ServerPanel } from "./server-panel";
import { StartAtLoginPanel } from "./start-at-login-panel";
import { TallyPanel } from "./tally-panel";

export function SettingsView({ onAddressSaved }: { onAddressSaved: (host: string, port: number) => void }) {
  const info = useQuery(appInfoQuery);
  return (
    <div className="mx-auto max-w-3xl animate-fade-up space-y-5 px-8 py-8">
      <div>
        <h1 className="text-2xl font-bold tracking-tight">Settings</h1>
        <p className="mt-1 text-sm text-muted-foreground">Tally connection and Tavrix server</p>
      </div>
      <TallyPanel onAddressSaved={onAddressSaved} />
      <AutoSyncPanel />
      <StartAtLoginPanel />
      <ServerPanel />
      <p className="pt-2 text-center text-xs text-muted-foreground">
        Tavrix Sync Agent <span className="font-mono">{info.data?.version ?? ""}</span>
      </p>
    </div>
  );
}
