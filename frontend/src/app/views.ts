import { Activity, LayoutDashboard, ListChecks, Settings, type LucideIcon } from "lucide-react";

export type View = "dashboard" | "imports" | "activity" | "settings";

export const views: { id: View; label: string; icon: LucideIcon }[] = [
  { id: "dashboard", label: "Dashboard", icon: LayoutDashboard },
  { id: "imports", label: "Imports", icon: ListChecks },
  { id: "activity", label: "Activity Log", icon: Activity },
  { id: "settings", label: "Settings", icon: Settings },
];
