// Every date and number the page prints goes through here. The fixed
// formats use Indian English whatever the user's locale; counts and the
// few texts that follow the user take the browser's locale.

const fixed = "en-IN";

// An ISO date (yyyy-mm-dd) read as local midnight of that day.
export function parseIsoDate(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const date = new Date(y, mo, d);
  // Rejects 2025-02-30 and the like instead of rolling into March.
  if (date.getFullYear() !== y || date.getMonth() !== mo || date.getDate() !== d) return null;
  return date;
}

function isoFormatter(options: Intl.DateTimeFormatOptions) {
  const f = new Intl.DateTimeFormat(fixed, options);
  return (iso: string): string => {
    const date = parseIsoDate(iso);
    return date ? f.format(date) : iso;
  };
}

// "5 Apr 2025"
export const shortDate = isoFormatter({ day: "numeric", month: "short", year: "numeric" });
// "5 Apr"
export const shortDay = isoFormatter({ day: "numeric", month: "short" });
// "5 April"
export const dayHeading = isoFormatter({ day: "numeric", month: "long" });
// "April 2025"
export const monthHeading = isoFormatter({ month: "long", year: "numeric" });

const timestampFormat = new Intl.DateTimeFormat(fixed, {
  day: "numeric",
  month: "short",
  hour: "2-digit",
  minute: "2-digit",
});

// Day, abbreviated month, hour and minute of an RFC 3339 time; the text as
// received when it cannot be read.
export function timestamp(text: string): string {
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? text : timestampFormat.format(new Date(ms));
}

// Counts in the user's grouping.
export function count(n: number): string {
  return n.toLocaleString();
}

// Counts in Indian grouping (1,00,000).
export function countIN(n: number): string {
  return n.toLocaleString(fixed);
}

// Date and time of an RFC 3339 time in the user's locale.
export function localDateTime(text: string): string {
  const ms = Date.parse(text);
  return Number.isNaN(ms)
    ? text
    : new Date(ms).toLocaleString(undefined, {
        dateStyle: "medium",
        timeStyle: "short",
      });
}

// "Today", "Yesterday", else abbreviated month and day in the user's locale.
export function dayLabel(at: Date, now: Date): string {
  const days = Math.round((startOfDay(now) - startOfDay(at)) / 86_400_000);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  return at.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

// Two-digit hour and minute in the user's locale.
export function clockTime(at: Date): string {
  return at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
}

function startOfDay(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}
