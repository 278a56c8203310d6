// The named tones of the page and what each looks like in every use, in
// one table: views pass a tone, never a colour.
export type Tone = "success" | "warning" | "danger" | "info" | "muted" | "primary";

interface Looks {
  // Badges: a soft ground with its text.
  soft: string;
  // Count chips of a report.
  chip: string;
  // Square icon tiles beside a row or a card's title.
  tile: string;
  // Text in the tone on the page's own ground.
  text: string;
  // Status dots.
  dot: string;
}

// A status tone's looks, by the shade of text each use puts on its ground.
// The classes are built here, so the style sheet lists them itself (see
// index.css).
function hue(t: string, text: number, chip: number): Looks {
  return {
    soft: `bg-${t}-50 text-${t}-700`,
    chip: `bg-${t}-50 text-${t}-${chip}`,
    tile: `bg-${t}-50 text-${t}-600`,
    text: `text-${t}-${text}`,
    dot: `bg-${t}-500`,
  };
}

// The page's own colours, one ground for every use.
function plain(ground: string, text: string, icon: string, dot: string): Looks {
  const soft = `${ground} ${text}`;
  return {
    soft,
    chip: soft,
    tile: `${ground} ${icon}`,
    text,
    dot,
  };
}

export const tones: Record<Tone, Looks> = {
  success: hue("success", 700, 700),
  warning: hue("warning", 700, 800),
  danger: hue("danger", 600, 700),
  info: hue("info", 800, 700),
  muted: plain("bg-muted", "text-muted-foreground", "text-muted-foreground", "bg-muted-foreground/60"),
  primary: plain("bg-secondary", "text-secondary-foreground", "text-primary", "bg-primary"),
};
