// The age of the last Tally check, as shown under the panel title.
export function checkedAgo(seconds: number): string {
  const s = Math.round(seconds);
  if (s < 15) return "just now";
  if (s < 60) return `${s}s ago`;
  return `${Math.round(s / 60)}m ago`;
}
