import { useId } from "react";
import { cn } from "../../lib/cn";

// The logo mark and the wordmark. "white" draws both for a coloured ground.
type Tone = "colour" | "white";

export function LogoMark({ size = 28, tone = "colour" }: { size?: number; tone?: Tone }) {
  const white = tone === "white";
  // Gradient ids are page-wide: each mark needs its own.
  const id = useId();
  const fill = `${id}-fill`;
  const shine = `${id}-shine`;
  return (
    <svg width={size} height={size} viewBox="0 0 36 36" fill="none" aria-hidden="true">
      <defs>
        <linearGradient id={fill} x1="0" y1="0" x2="36" y2="36" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#4d7ef7" />
          <stop offset="1" stopColor="#002db5" />
        </linearGradient>
        <radialGradient
          id={shine}
          cx="0"
          cy="0"
          r="1"
          gradientUnits="userSpaceOnUse"
          gradientTransform="translate(6 5) rotate(45) scale(22)"
        >
          <stop offset="0" stopColor="#fff" stopOpacity="0.28" />
          <stop offset="1" stopColor="#fff" stopOpacity="0" />
        </radialGradient>
      </defs>
      <rect width="36" height="36" rx="9" fill={white ? "#fff" : `url(#${fill})`} />
      {!white && <rect width="36" height="36" rx="9" fill={`url(#${shine})`} />}
      <g stroke={white ? "#1a56ff" : "#fff"} strokeWidth="3.4" strokeLinecap="round" strokeLinejoin="round">
        <path d="M13 9.5v17" />
        <path d="M13 9.5h4.5a6.25 6.25 0 0 1 0 12.5H13" />
      </g>
    </svg>
  );
}

export function Wordmark({ size, tone = "colour" }: { size: number; tone?: Tone }) {
  return (
    <span
      className={cn(
        "font-heading leading-none font-bold tracking-tight",
        tone === "white" ? "text-white" : "text-foreground",
      )}
      style={{ fontSize: size }}
    >
      tav<span className={tone === "white" ? "text-white/80" : "text-primary"}>rix</span>
    </span>
  );
}

// Mark and wordmark side by side, the word at 0.47 of the mark's size.
export function Logo({ size = 34, tone = "colour" }: { size?: number; tone?: Tone }) {
  return (
    <span className="inline-flex items-center gap-2.5">
      <LogoMark size={size} tone={tone} />
      <Wordmark size={Math.round(size * 0.47)} tone={tone} />
    </span>
  );
}
