import type { ReactNode } from "react";

export function Card({ children, className = "" }: { children: ReactNode; className?: string }) {
  return (
    <div className={`rounded-[calc(var(--radius)+4px)] border border-border bg-card shadow-xs ${className}`}>
      {children}
    </div>
  );
}
