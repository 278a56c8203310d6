// A failure reported by the core, shown as it came.
export function ErrorBox({ children }: { children: string }) {
  return (
    <div
      role="alert"
      className="flex gap-2 rounded-[var(--radius)] border border-destructive/25 bg-destructive/5 px-3 py-2.5 text-[13px] text-destructive"
    >
      <span aria-hidden="true">⚠</span>
      <span data-selectable className="min-w-0 break-words">
        {children}
      </span>
    </div>
  );
}
