import { useEffect, useRef, useState, type FormEvent } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { Check } from "lucide-react";
import { setTallyConfig } from "../../lib/bridge";
import { errorText } from "../../lib/error-text";
import { tallyConfigQuery, tallyStatusQuery } from "../../lib/queries";
import type { HandshakeResult, TallyConfig } from "../../lib/records";
import { Button } from "../../components/ui/button";
import { ErrorBox } from "../../components/ui/error-box";
import { FieldError, Input, Label } from "../../components/ui/input";
import { Spinner } from "../../components/ui/spinner";
import { checkAddress } from "./address-rules";

export function AddressForm({
  saved,
  onCancel,
  onSaved,
}: {
  saved: TallyConfig;
  onCancel: () => void;
  onSaved: (result: HandshakeResult, host: string, port: number) => void;
}) {
  const qc = useQueryClient();
  const [host, setHost] = useState(saved.host);
  const [port, setPort] = useState(String(saved.port));
  const [submitted, setSubmitted] = useState(false);
  const hostRef = useRef<HTMLInputElement>(null);
  const portRef = useRef<HTMLInputElement>(null);

  useEffect(() => hostRef.current?.focus({ preventScroll: true }), []);

  const save = useMutation({
    mutationFn: (a: { host: string; port: number }) => setTallyConfig(a.host, a.port),
    onSuccess: async (result, a) => {
      qc.setQueryData(tallyStatusQuery.queryKey, result);
      // The form reopens on what the core stored, not on what was typed.
      await qc.invalidateQueries({ queryKey: tallyConfigQuery.queryKey });
      onSaved(result, a.host, a.port);
    },
  });

  const errors = submitted ? checkAddress(host, port) : {};

  function submit(e: FormEvent) {
    e.preventDefault();
    setSubmitted(true);
    const found = checkAddress(host, port);
    if (found.host) return hostRef.current?.focus();
    if (found.port) return portRef.current?.focus();
    save.reset();
    save.mutate({ host: host.trim(), port: Number(port.trim()) });
  }

  return (
    <form
      noValidate
      onSubmit={submit}
      onKeyDown={(e) => {
        if (e.key === "Escape") onCancel();
      }}
      className="mt-4 space-y-4 rounded-[var(--radius)] border border-border bg-muted/30 p-4"
    >
      <div className="flex gap-3">
        <div className="flex-1">
          <Label htmlFor="tally-host">Host</Label>
          <Input
            ref={hostRef}
            id="tally-host"
            placeholder="localhost"
            autoComplete="off"
            spellCheck={false}
            value={host}
            onChange={(e) => setHost(e.target.value)}
            invalid={!!errors.host}
            aria-describedby={errors.host ? "tally-host-error" : undefined}
            className="font-mono"
          />
          <FieldError id="tally-host-error">{errors.host}</FieldError>
        </div>
        <div className="w-24">
          <Label htmlFor="tally-port">Port</Label>
          <Input
            ref={portRef}
            id="tally-port"
            placeholder="9000"
            inputMode="numeric"
            autoComplete="off"
            value={port}
            onChange={(e) => setPort(e.target.value)}
            invalid={!!errors.port}
            aria-describedby={errors.port ? "tally-port-error" : undefined}
            className="font-mono"
          />
          <FieldError id="tally-port-error">{errors.port}</FieldError>
        </div>
      </div>
      {save.isError && <ErrorBox>{errorText(save.error)}</ErrorBox>}
      <div className="flex items-center gap-2">
        <p className="mr-auto text-xs text-muted-foreground">Tally's "Connect on port" setting, usually 9000.</p>
        <Button variant="ghost" size="sm" onClick={onCancel}>
          Cancel
        </Button>
        <Button type="submit" size="sm" disabled={save.isPending}>
          {save.isPending ? (
            <>
              <Spinner /> Testing…
            </>
          ) : (
            <>
              <Check /> Save &amp; test
            </>
          )}
        </Button>
      </div>
    </form>
  );
}
