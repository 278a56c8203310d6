import { lazy, Suspense, type ReactNode } from "react";
import { Spinner } from "../components/ui/spinner";

// Views the first screen does not show are chunks of their own, fetched
// from the embedded files when first shown, so the window's first paint
// parses only the Dashboard.
export const ImportsView = lazy(() =>
  import("../features/imports/imports-view").then((m) => ({ default: m.ImportsView })),
);
export const ActivityView = lazy(() =>
  import("../features/activity/activity-view").then((m) => ({ default: m.ActivityView })),
);
export const SettingsView = lazy(() =>
  import("../features/settings/settings-view").then((m) => ({ default: m.SettingsView })),
);
export const UpdateRequiredScreen = lazy(() =>
  import("../features/update/update-required-screen").then((m) => ({ default: m.UpdateRequiredScreen })),
);

// What shows for the moment a chunk takes to arrive.
export function ScreenLoading({ children }: { children: ReactNode }) {
  return (
    <Suspense
      fallback={
        <div role="status" className="flex h-full items-center justify-center text-muted-foreground">
          <Spinner className="size-6" />
          <span className="sr-only">Loading…</span>
        </div>
      }
    >
      {children}
    </Suspense>
  );
}
