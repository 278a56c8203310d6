import { useState, type FormEvent } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Check, TriangleExclamationPoint } from "lucide-react";
import { setServerURL } from "../../lib/bridge";
import { errorText } from "../../lib/error-text";
import { authStatusQuery, serverUrlQuery } from "../../lib/queries";
import { Button } from "../../components/ui/button";
import { Card } from "../../components/ui/card";
import { Dialog } from "../../components/ui/dialog";
import { ErrorBox } from "../../components/ui/error-box";
import { FieldError, Input, Label } from "../../components/ui/input";
import { Spinner } from "../../components/ui/spinner";
import { checkServerURL, exampleServerURL } from "./server-url-rule";

export function ServerPanel() {
  const server = useQuery(serverUrlQuery);
  return (
    <Card label="Tavrix server">
      <div className="border-b border-border px-5 py-4">
        <h2 className="font-semibold">Tavrix server</h2>
        <p className="mt-0.5 text-[13px] text-muted-foreground">Where synced data is sent</p>
      </div>
      <div className="px-5 py-5">
        {server.data === undefined ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Spinner /> Loading…
          </p>
        ) : (
          // A new current URL starts the form afresh.
          <ServerForm key={server.data} current={server.data} />
        )}
      </div>
    </Card>
  );
}

function ServerForm({ current }: { current: string }) {
  const qc = useQueryClient();
  const [value, setValue] = useState(current);
  const [submitted, setSubmitted] = useState(false);
  // The URL awaiting confirmation.
  const [pending, setPending] = useState<string | null>(null);

  const change = useMutation({
    mutationFn: setServerURL,
    onSettled: () => setPending(null),
    onSuccess: () =>
      Promise.all([
        qc.invalidateQueries({ queryKey: serverUrlQuery.queryKey }),
        qc.invalidateQueries({ queryKey: authStatusQuery.queryKey }),
      ]),
  });

  const error = submitted ? checkServerURL(value) : undefined;
  const trimmed = value.trim();

  function submit(e: FormEvent) {
    e.preventDefault();
    setSubmitted(true);
    if (checkServerURL(value)) return;
    change.reset();
    setPending(trimmed);
  }

  return (
    <form noValidate onSubmit={submit} className="space-y-3">
      <div>
        <Label htmlFor="server-url">Server URL</Label>
        <Input
          id="server-url"
          type="url"
          autoComplete="off"
          spellCheck={false}
          placeholder={exampleServerURL}
          value={value}
          onChange={(e) => setValue(e.target.value)}
          invalid={!!error}
          aria-describedby={error ? "server-url-error" : undefined}
          className="font-mono text-[13px]"
        />
        <FieldError id="server-url-error">{error}</FieldError>
      </div>
      {change.isError && <ErrorBox>{errorText(change.error)}</ErrorBox>}
      <div className="flex items-center gap-2">
        <p className="mr-auto text-xs text-muted-foreground">Changing the server signs you out.</p>
        <Button type="submit" size="sm" disabled={trimmed === current || change.isPending}>
          {change.isPending ? (
            <>
              <Spinner /> Saving…
            </>
          ) : (
            <>
              <Check /> Save
            </>
          )}
        </Button>
      </div>

      <Dialog
        open={pending !== null}
        onOpenChange={(open) => {
          if (!open && !change.isPending) setPending(null);
        }}
        closeButton={false}
        icon={
          <span className="flex size-10 shrink-0 items-center justify-center rounded-full bg-warning-50 text-warning-600">
            <TriangleExclamationPoint className="size-5" />
          </span>
        }
        title="Change server?"
        description={
          <>
            You'll be signed out and must sign in again on{" "}
            <span data-selectable className="font-mono text-foreground">
              {pending}
            </span>
            .
          </>
        }
      >
        <div className="mt-6 flex justify-end gap-2">
          <Button variant="outline" disabled={change.isPending} onClick={() => setPending(null)}>
            Cancel
          </Button>
          <Button disabled={change.isPending} onClick={() => pending && change.mutate(pending)}>
            {change.isPending && <Spinner />}
            Change server
          </Button>
        </div>
      </Dialog>
    </form>
  );
}
