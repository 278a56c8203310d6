import { ListChecks } from "lucide-react";

// Until the import history lands.
export function ImportsPlaceholder() {
  return (
    <div className="flex h-full animate-fade-up flex-col items-center justify-center px-8 text-center">
      <span className="flex size-14 items-center justify-center rounded-2xl bg-muted text-muted-foreground">
        <ListChecks className="size-6" />
      </span>
      <h2 className="mt-4 text-lg font-semibold">Imports</h2>
      <p className="mt-1 max-w-sm text-sm text-muted-foreground">The import history is not available in this build.</p>
    </div>
  );
}
