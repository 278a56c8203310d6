import { useCallback, useRef, useState } from "react";
import { AnimatePresence, m } from "motion/react";
import { SyncStoreProvider, useSyncStore } from "../lib/sync-store";
import { CoverageCard } from "../features/calendar/coverage-card";
import { DashboardView } from "../features/dashboard/dashboard-view";
import { UpdateBanner } from "../features/update/update-banner";
import { ActivityView, ImportsView, ScreenLoading, SettingsView } from "./lazy-screens";
import { Sidebar } from "./sidebar";
import { ViewGuard } from "./view-guard";
import type { View } from "./views";

// The frame around the views while signed in. Its sync store (with the
// activity log) and view start afresh each time it is shown.
export function SignedInLayout({ email, name }: { email: string; name: string }) {
  return (
    <SyncStoreProvider>
      <Frame email={email} name={name} />
    </SyncStoreProvider>
  );
}

function Frame({ email, name }: { email: string; name: string }) {
  const [view, setView] = useState<View>("dashboard");
  const { addressSaved } = useSyncStore();

  // A view the user moves to takes focus at its heading once it is drawn, so
  // keyboard and screen reader users land where the new content starts. The
  // first view after sign-in leaves focus alone.
  const moved = useRef(false);
  const show = (next: View) => {
    if (next !== view) moved.current = true;
    setView(next);
  };
  const focusHeading = useCallback((el: HTMLElement | null) => {
    if (!el || !moved.current) return;
    moved.current = false;
    const heading = el.querySelector<HTMLElement>("h1") ?? el;
    heading.tabIndex = -1;
    heading.focus({ preventScroll: true });
  }, []);

  let content;
  switch (view) {
    case "dashboard":
      content = (
        <DashboardView
          onOpenSettings={() => show("settings")}
          onOpenImports={() => show("imports")}
          coverage={<CoverageCard />}
        />
      );
      break;
    case "imports":
      content = <ImportsView />;
      break;
    case "activity":
      content = <ActivityView />;
      break;
    case "settings":
      content = <SettingsView onAddressSaved={addressSaved} />;
      break;
  }

  return (
    <div className="flex h-full">
      <Sidebar view={view} onView={show} email={email} name={name} />
      <main className="flex min-w-0 flex-1 flex-col pt-9">
        <UpdateBanner />
        <div className="relative min-h-0 flex-1 overflow-x-hidden">
          <AnimatePresence mode="wait" initial={false}>
            <m.div
              key={view}
              className="absolute inset-0 overflow-y-auto"
              initial={{ opacity: 0, x: -10 }}
              animate={{ opacity: 1, x: 0 }}
              exit={{ opacity: 0, x: 10 }}
              transition={{ duration: 0.2 }}
            >
              <ViewGuard>
                <ScreenLoading>
                  {/* Inside the boundary: a view's chunk may arrive after the frame. */}
                  <div ref={focusHeading} className="h-full">
                    {content}
                  </div>
                </ScreenLoading>
              </ViewGuard>
            </m.div>
          </AnimatePresence>
        </div>
      </main>
    </div>
  );
}
