import * as Radix from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../../lib/cn";

// A centred modal over a dimmed page; closes with its cross, Escape or a
// click outside.
export function Dialog({
  open,
  onOpenChange,
  title,
  description,
  icon,
  children,
  closeButton = true,
  width = "max-w-md",
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  icon?: ReactNode;
  children?: ReactNode;
  closeButton?: boolean;
  // A Tailwind max-width class; wider dialogs hold tables.
  width?: string;
}) {
  return (
    <Radix.Root open={open} onOpenChange={onOpenChange}>
      <Radix.Portal>
        <Radix.Overlay className="fixed inset-0 z-50 bg-foreground/40 backdrop-blur-[1px]" />
        <Radix.Content
          {...(description ? {} : { "aria-describedby": undefined })}
          className={cn(
            "fixed top-1/2 left-1/2 z-50 max-h-[calc(100vh-4rem)] w-[calc(100vw-2rem)] -translate-x-1/2 -translate-y-1/2 overflow-y-auto rounded-[calc(var(--radius)+4px)] border border-border bg-card p-6 shadow-xl outline-none",
            width,
          )}
        >
          <div className="flex items-start gap-3">
            {icon}
            <div className="min-w-0 flex-1">
              <Radix.Title className="font-heading text-lg font-semibold">{title}</Radix.Title>
              {description && (
                <Radix.Description className="mt-1 text-sm text-muted-foreground">{description}</Radix.Description>
              )}
            </div>
          </div>
          {children}
          {closeButton && (
            <Radix.Close
              aria-label="Close"
              className="absolute top-4 right-4 rounded-md p-1 text-muted-foreground hover:bg-muted hover:text-foreground"
            >
              <X className="size-4" />
            </Radix.Close>
          )}
        </Radix.Content>
      </Radix.Portal>
    </Radix.Root>
  );
}
