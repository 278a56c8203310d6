import { useEffect, useRef, type ReactNode } from "react";
import { Card } from "../../components/ui/card";

// Shows the next page when it scrolls into view, or when pressed.
export function MoreRows({ onMore }: { onMore: () => void }) {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof IntersectionObserver === "undefined") return;
    const seen = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && onMore());
    seen.observe(el);
    return () => seen.disconnect();
  }, [onMore]);
  return (
    <button
      ref={ref}
      type="button"
      onClick={onMore}
      className="self-center text-sm font-medium text-primary hover:underline"
    >
      Show more imports
    </button>
  );
}

export function EmptyCard({ title, text, action }: { title: string; text: string; action?: ReactNode }) {
  return (
    <Card className="flex flex-col items-center px-8 py-10 text-center">
      <h2 className="font-semibold">{title}</h2>
      <p className="mt-1 max-w-sm text-sm text-muted-foreground">{text}</p>
      {action}
    </Card>
  );
}
