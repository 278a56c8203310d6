import { Component, type ErrorInfo, type ReactNode } from "react";
import { TriangleExclamationPoint } from "lucide-react";
import { Button } from "../components/ui/button";

interface State {
  error: Error | null;
  trace: string;
}

// Keeps a view that throws while drawing from taking the whole page down:
// the sidebar, title strip and banner stay usable.
export class ViewGuard extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, trace: "" };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("render crash:", error);
    this.setState({ trace: info.componentStack?.trim() ?? "" });
  }

  render() {
    const { error, trace } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="p-8">
        <div role="alert" className="rounded-[var(--radius)] border border-danger-200 bg-danger-50 p-5 text-danger-900">
          <div className="flex items-center gap-2">
            <TriangleExclamationPoint className="size-5 text-danger-600" />
            <h2 className="font-semibold">Something broke while drawing this screen</h2>
          </div>
          <p data-selectable className="mt-2 text-sm break-words">
            {error.message}
          </p>
          {trace && (
            <pre
              data-selectable
              className="mt-3 max-h-48 overflow-auto rounded-md bg-white/70 p-3 font-mono text-xs whitespace-pre-wrap text-danger-800"
            >
              {trace}
            </pre>
          )}
          <Button
            variant="outline"
            size="sm"
            className="mt-4"
            onClick={() => this.setState({ error: null, trace: "" })}
          >
            Try again
          </Button>
        </div>
      </div>
    );
  }
}
