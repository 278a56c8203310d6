import type { ReactNode } from "react";
import { cn } from "../../lib/cn";

// A white panel. With a label it is a named region of the page.
export function Card({ children, className = "", label }: { children: ReactNode; className?: string; label?: string }) {
  const Tag = label ? "section" : "div";
  return (
    <Tag
      aria-label={label}
      className={cn("rounded-[calc(var(--radius)+4px)] border border-border bg-card shadow-xs", className)}
    >
      {children}
    </Tag>
  );
}
