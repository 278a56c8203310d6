import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { getStartAtLogin, setStartAtLogin } from "../../lib/bridge";
import { errorText } from "../../lib/error-text";
import { Card } from "../../components/ui/card";
import { ErrorBox } from "../../components/ui/error-box";
import { usePlatform } from "../../lib/use-platform";

const startAtLoginQuery = queryOptions({ queryKey: ["start-at-login"], queryFn: getStartAtLogin });

// Desktop window only: the web shell has no program to start at login.
export function StartAtLoginPanel() {
  const platform = usePlatform();
  if (platform === "web") return null;
  return <StartAtLoginSwitch />;
}

function StartAtLoginSwitch() {
  const qc = useQueryClient();
  const status = useQuery(startAtLoginQuery);
  const save = useMutation({
    mutationFn: setStartAtLogin,
    onSuccess: (next: boolean) => qc.setQueryData(startAtLoginQuery.queryKey, next),
  });
  const enabled = save.isPending ? save.variables : (status.data ?? false);
  return (
    <Card label="Start at login">
      <div className="flex items-center justify-between gap-6 px-5 py-4 text-sm">
        <div>
          <h2 className="font-semibold">Start at login</h2>
          <p className="mt-0.5 text-[13px] text-muted-foreground">
            Opens minimised when you log in, so syncing never waits for you
          </p>
        </div>
        <input
          type="checkbox"
          role="switch"
          aria-label="Start at login"
          className="size-4 accent-[var(--primary)]"
          checked={enabled}
          disabled={status.data === undefined || save.isPending}
          onChange={(e) => save.mutate(e.target.checked)}
        />
      </div>
      {(save.error || status.error) && (
        <div className="px-5 pb-5">
          <ErrorBox>{errorText(save.error ?? status.error)}</ErrorBox>
        </div>
      )}
    </Card>
  );
}
