// The task list's dates: a deadline is a local calendar date "YYYY-MM-DD",
// read as local midnight (never as UTC, which `new Date("2026-12-16")`
// would do), and days are counted between local midnights, so a clock
// change never moves a label.

const DAY_MS = 86_400_000;

/** Local midnight of a "YYYY-MM-DD" date; null for any other text or a date that does not exist. */
export function localDate(ymd: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(ymd);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(y, mo - 1, d);
  return date.getFullYear() === y && date.getMonth() === mo - 1 && date.getDate() === d ? date : null;
}

const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** "YYYY-MM-DD" of the local date of `now`, `plusDays` later. */
export function localDateText(now: Date = new Date(), plusDays = 0): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + plusDays);
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Whole days from local midnight today to local midnight of the date, rounded; null for no date. */
export function daysUntil(ymd: string, now: Date = new Date()): number | null {
  const d = localDate(ymd);
  return d ? Math.round((d.getTime() - midnight(now).getTime()) / DAY_MS) : null;
}

export type DueTone = "overdue" | "soon" | "later";
export interface DueLabel {
  text: string;
  tone: DueTone;
}

/** How near a deadline is; null without one. */
export function dueLabel(deadline: string | null | undefined, now: Date = new Date()): DueLabel | null {
  const n = deadline ? daysUntil(deadline, now) : null;
  if (n === null) return null;
  if (n <= -2) return { text: `${-n}d over`, tone: "overdue" };
  if (n === -1) return { text: "yesterday", tone: "overdue" };
  if (n === 0) return { text: "today", tone: "overdue" };
  if (n === 1) return { text: "tomorrow", tone: "soon" };
  if (n <= 6) return { text: `${n}d`, tone: "soon" };
  if (n <= 29) return { text: `${Math.round(n / 7)}w`, tone: "later" };
  return { text: `${Math.round(n / 30)}mo`, tone: "later" };
}

/** How long ago an instant was, in whole days rounded down; an unreadable one counts as today. */
export function ageLabel(iso: string, now: Date = new Date()): string {
  const days = Math.floor((now.getTime() - Date.parse(iso)) / DAY_MS);
  if (!(days > 0)) return "today";
  if (days === 1) return "yesterday";
  if (days < 7) return `${days}d`;
  if (days < 30) return `${Math.floor(days / 7)}w`;
  return `${Math.floor(days / 30)}mo`;
}

const SPOKEN = new Intl.DateTimeFormat("en-GB", { weekday: "long", day: "numeric", month: "long" });

/** "Wednesday 16 December" for "2026-12-16"; any other text as it is. */
export function spokenDate(ymd: string): string {
  const d = localDate(ymd);
  return d ? SPOKEN.format(d).replace(",", "") : ymd;
}
