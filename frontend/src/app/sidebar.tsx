import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { m } from "motion/react";
import { LogOut } from "lucide-react";
import { logout } from "../lib/bridge";
import { authStatusQuery, tallyStatusQuery } from "../lib/queries";
import { LogoMark, Wordmark } from "../components/ui/logo";
import { Spinner } from "../components/ui/spinner";
import { TallyStatusDot } from "../components/ui/tally-status-dot";
import { tallyStatusLabel, tallyStatusOf } from "../lib/tally-status";
import { views, type View } from "./views";
import { cn } from "../lib/cn";

// From one nav row to the next: h-9 (36 px) and gap-0.5 (2 px).
const rowStep = 38;

// The first character of the name, else of the e-mail, upper-cased.
export function initialOf(name: string, email: string): string {
  return (Array.from(name)[0] ?? Array.from(email)[0] ?? "?").toUpperCase();
}

export function Sidebar({
  view,
  onView,
  email,
  name,
}: {
  view: View;
  onView: (v: View) => void;
  email: string;
  name: string;
}) {
  const qc = useQueryClient();
  const tally = useQuery(tallyStatusQuery);
  const status = tallyStatusOf(tally);
  const signOut = useMutation({
    mutationFn: logout,
    onSettled: () => qc.invalidateQueries({ queryKey: authStatusQuery.queryKey }),
  });

  return (
    <aside className="flex h-full w-[220px] shrink-0 flex-col border-r border-border bg-card/60">
      <div className="sidebar-brand drag-region flex items-center gap-2.5 px-5 pt-5 pb-6">
        <LogoMark size={28} />
        <div className="flex flex-col gap-1">
          <Wordmark size={14} />
          <span className="text-[11px] leading-none text-muted-foreground">Sync Agent</span>
        </div>
      </div>

      <nav aria-label="Views" className="relative flex flex-col gap-0.5 px-3">
        {/* One highlight that slides to the active row. */}
        <m.span
          aria-hidden="true"
          className="absolute inset-x-3 top-0 h-9 rounded-[var(--radius)] bg-secondary"
          initial={false}
          animate={{ y: views.findIndex((v) => v.id === view) * rowStep }}
          transition={{ type: "spring", stiffness: 500, damping: 40 }}
        />
        {views.map(({ id, label, icon: Icon }) => {
          const active = id === view;
          return (
            <button
              key={id}
              type="button"
              aria-current={active ? "page" : undefined}
              onClick={() => onView(id)}
              className={cn(
                "no-drag-region relative flex h-9 items-center gap-2.5 rounded-[var(--radius)] px-3 text-sm font-medium transition-colors",
                active ? "text-secondary-foreground" : "text-muted-foreground hover:bg-muted/70 hover:text-foreground",
              )}
            >
              <Icon className="relative size-4" />
              <span className="relative">{label}</span>
            </button>
          );
        })}
      </nav>

      <div className="drag-region flex-1" />

      <div className="px-3 pb-2">
        <button
          type="button"
          aria-label="Connection status — open settings"
          onClick={() => onView("settings")}
          className="flex h-9 w-full items-center gap-2.5 rounded-[var(--radius)] px-3 text-[13px] text-muted-foreground hover:bg-muted/70"
        >
          <TallyStatusDot status={status} />
          <span>Tally</span>
          <span className="ml-auto font-medium text-foreground">{tallyStatusLabel[status]}</span>
        </button>
      </div>

      <div className="flex items-center gap-2.5 border-t border-border px-4 py-3">
        <span className="flex size-8 shrink-0 items-center justify-center rounded-full bg-secondary text-[13px] font-semibold text-secondary-foreground">
          {initialOf(name, email)}
        </span>
        <span data-selectable className="min-w-0 flex-1 truncate text-[13px]" title={email}>
          {email}
        </span>
        <button
          type="button"
          aria-label="Log out"
          title="Log out"
          disabled={signOut.isPending}
          onClick={() => signOut.mutate()}
          className="flex size-8 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground disabled:opacity-50"
        >
          {signOut.isPending ? <Spinner /> : <LogOut className="size-4" />}
        </button>
      </div>
    </aside>
  );
}
