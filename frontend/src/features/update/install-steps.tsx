import { ShieldExclamationPoint } from "lucide-react";

const steps: [string, string][] = [
  ["Close Tavrix Sync Agent", "The installer replaces the running program, so it can't finish while the app is open."],
  ["Click Download update", "This opens the Tavrix downloads page in your browser."],
  ["Run the file you downloaded", "It's in your Downloads folder, named tavrix-sync-agent-installer."],
  ["Approve the Windows prompts", "Windows asks permission to install. Follow the installer through to the end."],
  ["Open Tavrix Sync Agent again", "Your settings and sign-in are kept — nothing to set up twice."],
];

// How to install an update by hand, with the warning Windows shows for a
// freshly downloaded installer.
export function InstallSteps() {
  return (
    <div className="space-y-4">
      <ol className="space-y-3">
        {steps.map(([title, detail], i) => (
          <li key={title} className="flex gap-3">
            <span className="flex size-5 shrink-0 items-center justify-center rounded-full bg-primary text-[11px] font-semibold text-primary-foreground">
              {i + 1}
            </span>
            <div>
              <p className="text-sm leading-5 font-medium">{title}</p>
              <p className="mt-0.5 text-[13px] text-muted-foreground">{detail}</p>
            </div>
          </li>
        ))}
      </ol>
      <p className="flex gap-2 rounded-[var(--radius)] border px-3 py-2.5 text-[13px] border-warning-200 bg-warning-50 text-warning-800">
        <ShieldExclamationPoint className="mt-px size-4 shrink-0 text-warning-600" />
        <span>
          Windows may warn <span className="font-medium text-foreground">“Windows protected your PC”</span>. This is
          expected. Click <span className="font-medium text-foreground">More info</span>, then{" "}
          <span className="font-medium text-foreground">Run anyway</span>.
        </span>
      </p>
    </div>
  );
}
