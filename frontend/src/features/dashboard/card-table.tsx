import type { ReactNode } from "react";
import {
  ArrowRight,
  CircleCheck,
  CircleX,
  CloudUpload,
  FolderOpen,
  RefreshCw,
  Settings,
  Sparkles,
  Unplug,
} from "lucide-react";
import type { Tone } from "../../components/ui/tone";
import { Button } from "../../components/ui/button";
import { Spinner } from "../../components/ui/spinner";
import { shortDate } from "../../lib/format";
import type { CardKey, DisplayState } from "../../lib/display-state";
import { ReceivablesSummary } from "./receivables-summary";
import { SyncingDetail } from "./syncing-detail";
import { missingPartiesLine, syncedFigures, syncedTitle, syncingTitle, tooLargeLine } from "./sync-texts";

// What a card row draws from.
export interface CardContext {
  display: DisplayState;
  companyName: string | undefined;
  lastSyncDate: string | undefined;
  recheckingTally: boolean;
  recheckTally(): void;
  syncNow(): void;
  startReceivables(): void;
  cancel(): void;
  openSettings(): void;
  openImports(): void;
}

export interface CardRow {
  badge: string;
  tone: Tone;
  pulse?: boolean;
  icon: ReactNode;
  title(c: CardContext): string;
  text(c: CardContext): ReactNode;
  footer(c: CardContext): ReactNode;
}

const icon = "size-7";

function Recheck({ c, label }: { c: CardContext; label: string }) {
  return (
    <Button variant="outline" size="sm" disabled={c.recheckingTally} onClick={c.recheckTally}>
      <RefreshCw className={c.recheckingTally ? "animate-spin" : ""} />
      {c.recheckingTally ? "Checking…" : label}
    </Button>
  );
}

function FooterLine({ children }: { children: string }) {
  return <span className="text-[13px] text-muted-foreground">{children}</span>;
}

function Amber({ children }: { children: string }) {
  return (
    <p data-selectable className="mt-1.5 text-[13px] font-medium text-warning-700">
      {children}
    </p>
  );
}

function SyncedText({ d }: { d: Extract<DisplayState, { kind: "synced" }> }) {
  if (d.pass === "receivables") {
    return d.receivables ? <ReceivablesSummary result={d.receivables} /> : <>Nothing to report.</>;
  }
  return (
    <>
      <span data-selectable>{syncedFigures(d.totals)}</span>
      {d.totals.skippedNoParty > 0 && <Amber>{missingPartiesLine(d.totals.skippedNoParty)}</Amber>}
      {d.tooLarge.length > 0 && <Amber>{tooLargeLine(d.tooLarge)}</Amber>}
      {d.receivables && <ReceivablesSummary result={d.receivables} />}
    </>
  );
}

function SyncedFooter({ c, d }: { c: CardContext; d: Extract<DisplayState, { kind: "synced" }> }) {
  return (
    <>
      {d.totals.skippedNoParty > 0 ? (
        <Button size="sm" onClick={c.openImports}>
          Fix missing parties <ArrowRight />
        </Button>
      ) : (
        <Button variant="outline" size="sm" onClick={c.openImports}>
          View import details <ArrowRight />
        </Button>
      )}
      <Button variant="outline" size="sm" onClick={c.syncNow}>
        Sync again
      </Button>
      {d.receivables && !d.receivables.skipped && (
        <Button variant="outline" size="sm" onClick={c.startReceivables}>
          Re-run receivables
        </Button>
      )}
    </>
  );
}

export const cardTable: Record<CardKey, CardRow> = {
  checking: {
    badge: "Checking…",
    tone: "muted",
    pulse: true,
    icon: <Spinner className={icon} />,
    title: () => "Checking Tally…",
    text: () => "Looking for Tally on your network.",
    footer: () => <FooterLine>This usually takes a few seconds.</FooterLine>,
  },
  unreachable: {
    badge: "Connect Tally",
    tone: "danger",
    icon: <Unplug className={icon} />,
    title: () => "Connect to Tally",
    text: (c) => (
      <>
        Start Tally, then retry. Different machine or port? Fix it in Settings.
        {c.display.kind === "blocked" && c.display.detail && (
          <span data-selectable className="mt-1 block text-xs text-muted-foreground/90">
            {c.display.detail}
          </span>
        )}
      </>
    ),
    footer: (c) => (
      <>
        <Recheck c={c} label="Retry" />
        <Button variant="outline" size="sm" onClick={c.openSettings}>
          <Settings /> Open Settings
        </Button>
      </>
    ),
  },
  no_company: {
    badge: "Open company",
    tone: "warning",
    icon: <FolderOpen className={icon} />,
    title: () => "Open your company in Tally",
    text: () => (
      <>
        <span className="text-foreground">Gateway of Tally → Select Company</span> — the agent picks it up
        automatically.
      </>
    ),
    footer: (c) => <Recheck c={c} label="I've opened it — check again" />,
  },
  first_sync: {
    badge: "First sync",
    tone: "primary",
    pulse: true,
    icon: <Sparkles className={icon} />,
    title: (c) => (c.companyName ? `Bring “${c.companyName}” into Tavrix` : "Bring your books into Tavrix"),
    text: () => "Pulls this year's day book and fills the calendar below. Safe to re-run — nothing duplicates.",
    footer: (c) => (
      <>
        <Button size="sm" onClick={c.syncNow}>
          Start first sync
        </Button>
        <FooterLine>Usually a few minutes.</FooterLine>
      </>
    ),
  },
  ready: {
    badge: "Up to date",
    tone: "success",
    pulse: true,
    icon: <CloudUpload className={icon} />,
    title: (c) => (c.lastSyncDate ? `Synced through ${shortDate(c.lastSyncDate)}` : "Ready to sync"),
    text: () => "Grabs new entries plus anything edited in Tally — even on older dates.",
    footer: (c) => (
      <Button size="sm" onClick={c.syncNow}>
        Sync now
      </Button>
    ),
  },
  syncing: {
    badge: "Syncing…",
    tone: "info",
    pulse: true,
    icon: <Spinner className={icon} />,
    title: (c) => (c.display.kind === "syncing" ? syncingTitle(c.display.phase, c.display.pass) : ""),
    text: (c) => (c.display.kind === "syncing" ? <SyncingDetail d={c.display} /> : null),
    footer: (c) => (
      <Button variant="outline" size="sm" onClick={c.cancel}>
        Cancel
      </Button>
    ),
  },
  synced: {
    badge: "Sync complete",
    tone: "success",
    icon: <CircleCheck className={icon} />,
    title: (c) => (c.display.kind === "synced" ? syncedTitle(c.display.pass, c.display.tooLarge) : ""),
    text: (c) => (c.display.kind === "synced" ? <SyncedText d={c.display} /> : null),
    footer: (c) => (c.display.kind === "synced" ? <SyncedFooter c={c} d={c.display} /> : null),
  },
  error: {
    badge: "Needs attention",
    tone: "danger",
    icon: <CircleX className={icon} />,
    title: (c) =>
      c.display.kind === "error" && c.display.queued ? "Saved locally — upload pending" : "Sync didn't finish",
    text: (c) =>
      c.display.kind === "error" ? (
        <>
          <span data-selectable className="break-words">
            {c.display.detail}
          </span>
          {c.display.queued && (
            <span className="mt-1 block">Your data is queued on this computer and uploads with the next sync.</span>
          )}
        </>
      ) : null,
    footer: (c) => (
      <>
        <Button size="sm" onClick={c.syncNow}>
          Retry sync
        </Button>
        <Button variant="outline" size="sm" onClick={c.openImports}>
          View imports <ArrowRight />
        </Button>
      </>
    ),
  },
};
