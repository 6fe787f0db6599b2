// The shared formatting rules. Times are RFC 3339 texts, shown in the
// device's locale and time zone; day-relative words count local calendar
// days, so "Yesterday" after midnight is the date before, whatever the hour.
// A year is shown only for a date outside the current year.

type Stamp = string | null | undefined;

function parse(text: Stamp): Date | null {
  if (!text) return null;
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
}

function startOfDay(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Whole local days from `d` to `now`: 0 today, 1 yesterday, -1 tomorrow. */
function daysBack(d: Date, now: Date): number {
  // Rounded, because a day across a daylight-saving change is 23 or 25 hours.
  return Math.round((startOfDay(now) - startOfDay(d)) / 86_400_000);
}

function fmt(d: Date, options: Intl.DateTimeFormatOptions): string {
  return new Intl.DateTimeFormat(undefined, options).format(d);
}

const yearUnlessThis = (d: Date, now: Date): Intl.DateTimeFormatOptions =>
  d.getFullYear() === now.getFullYear() ? {} : { year: "numeric" };

const HM: Intl.DateTimeFormatOptions = { hour: "2-digit", minute: "2-digit" };

/** Short weekday, day, short month, the year when not this year, hour and minute. */
export function dateAndTime(text: Stamp, now = new Date()): string {
  const d = parse(text);
  if (!d) return "—";
  return fmt(d, { weekday: "short", day: "numeric", month: "short", ...yearUnlessThis(d, now), ...HM });
}

/** The time for today or later, "Yesterday", else the short date. */
export function listTime(text: Stamp, now = new Date()): string {
  const d = parse(text);
  if (!d) return "—";
  const back = daysBack(d, now);
  if (back <= 0) return fmt(d, HM);
  if (back === 1) return "Yesterday";
  return shortDate(text, now);
}

/** The heading of a day group in a list. */
export function groupHeading(text: Stamp, now = new Date()): string {
  const d = parse(text);
  if (!d) return "Undated";
  const back = daysBack(d, now);
  if (back <= 0) return "Today";
  if (back === 1) return "Yesterday";
  if (back < 7) return "This week";
  return fmt(d, { month: "long", ...yearUnlessThis(d, now) });
}

/** Short month and day, the year when not this year. */
export function shortDate(text: Stamp, now = new Date()): string {
  const d = parse(text);
  if (!d) return "";
  return fmt(d, { month: "short", day: "numeric", ...yearUnlessThis(d, now) });
}

/** Day, short month, the year when not this year, hour and minute. */
export function dayAndTime(text: Stamp, now = new Date()): string {
  const d = parse(text);
  if (!d) return "";
  return fmt(d, { day: "numeric", month: "short", ...yearUnlessThis(d, now), ...HM });
}

/** Day, short month, hour and minute; never a year. */
export function dayMonthTime(text: Stamp): string {
  const d = parse(text);
  if (!d) return "";
  return fmt(d, { day: "numeric", month: "short", ...HM });
}

/** Day and short month, the year when not this year. */
export function dayAndMonth(text: Stamp, now = new Date()): string {
  const d = parse(text);
  if (!d) return "";
  return fmt(d, { day: "numeric", month: "short", ...yearUnlessThis(d, now) });
}

/** The line under the calendar for the feed's `window` meta. */
export function calendarWindowLine(window: unknown): string {
  const from = typeof window === "object" && window !== null ? (window as { from?: unknown }).from : undefined;
  const d = parse(typeof from === "string" ? from : null);
  if (!d) return "";
  const midnightUtc =
    d.getUTCHours() === 0 && d.getUTCMinutes() === 0 && d.getUTCSeconds() === 0 && d.getUTCMilliseconds() === 0;
  if (midnightUtc) {
    const day = fmt(d, { month: "short", day: "numeric", timeZone: "UTC" });
    return `Everything from the start of ${day}, UTC`;
  }
  return `Everything from ${fmt(d, { month: "short", day: "numeric" })}`;
}

/** "just now", "{n} minutes ago", "an hour ago", "{n} hours ago", else "on {short date}". */
export function relativePast(text: Stamp, now = new Date()): string {
  const d = parse(text);
  if (!d) return "at an unknown time";
  const seconds = (now.getTime() - d.getTime()) / 1000;
  if (seconds < 90) return "just now";
  const minutes = Math.round(seconds / 60);
  if (seconds < 3600) return `${minutes} minutes ago`;
  if (seconds < 86_400) {
    const hours = Math.round(seconds / 3600);
    return hours === 1 ? "an hour ago" : `${hours} hours ago`;
  }
  return `on ${shortDate(text, now)}`;
}

/** "now", "{n}m", "{n}h", "{n}d" (under a week), else the short date. */
export function compactAge(text: Stamp, now = new Date()): string {
  const d = parse(text);
  if (!d) return "—";
  const seconds = (now.getTime() - d.getTime()) / 1000;
  if (seconds < 60) return "now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`;
  if (seconds < 86_400) return `${Math.floor(seconds / 3600)}h`;
  if (seconds < 7 * 86_400) return `${Math.floor(seconds / 86_400)}d`;
  return shortDate(text, now);
}

/** Two-digit hour and minute. */
export function clockTime(text: Stamp): string {
  const d = parse(text);
  return d ? fmt(d, HM) : "—";
}

/** "Today", "Tomorrow", "Yesterday", else short weekday, month and day. */
export function dayName(text: Stamp, now = new Date()): string {
  const d = parse(text);
  if (!d) return "—";
  const back = daysBack(d, now);
  if (back === 0) return "Today";
  if (back === -1) return "Tomorrow";
  if (back === 1) return "Yesterday";
  return fmt(d, { weekday: "short", month: "short", day: "numeric" });
}

/** Bytes as "{n} B", "{n} KB", "{n.n} MB" or "{n.n} GB". */
export function sizeInBytes(bytes: number): string {
  const KB = 1024;
  if (bytes < KB) return `${bytes} B`;
  if (bytes < KB * KB) return `${Math.round(bytes / KB)} KB`;
  if (bytes < KB * KB * KB) return `${(bytes / (KB * KB)).toFixed(1)} MB`;
  return `${(bytes / (KB * KB * KB)).toFixed(1)} GB`;
}

export interface Piece {
  text: string;
  strong: boolean;
}

/** Cuts a text into plain and strong pieces at each pair of "**"; an unpaired "**" stays as text. */
export function emphasis(text: string): Piece[] {
  const parts = text.split("**");
  const pieces: Piece[] = [];
  const paired = parts.length % 2 === 1 ? parts.length : parts.length - 1;
  for (let i = 0; i < parts.length; i++) {
    let part = parts[i];
    let strong = i % 2 === 1 && i < paired;
    if (i >= paired) {
      part = "**" + part;
      strong = false;
    }
    if (!part) continue;
    const last = pieces[pieces.length - 1];
    if (last && last.strong === strong) last.text += part;
    else pieces.push({ text: part, strong });
  }
  return pieces;
}

/**
 * White space folded, ends trimmed; longer than n characters it is cut at
 * n, or at the last blank when that lies beyond 60 per cent of n, and gets
 * an ellipsis.
 */
export function shorten(text: string, n: number): string {
  const folded = text.replace(/\s+/g, " ").trim();
  const chars = [...folded];
  if (chars.length <= n) return folded;
  let cut = chars.slice(0, n).join("");
  const blank = cut.lastIndexOf(" ");
  if (blank > 0.6 * n) cut = cut.slice(0, blank);
  return cut + "…";
}

/** A quoted excerpt of at most 150 characters. */
export function quotedExcerpt(text: string): string {
  return `“${shorten(text, 150)}”`;
}

/** The trimmed name, else the address; "Unknown" when neither and the sender may be missing. */
export function person(name: string | null | undefined, address: string | null | undefined, unknown = false): string {
  const n = name?.trim();
  if (n) return n;
  const a = address?.trim();
  if (a) return a;
  return unknown ? "Unknown" : "";
}

/** The trimmed subject, else "No subject" marked as missing. */
export function subject(text: string | null | undefined): { text: string; missing: boolean } {
  const s = text?.trim();
  return s ? { text: s, missing: false } : { text: "No subject", missing: true };
}

/**
 * A summary the system wrote, trimmed, or null: a blank one says nothing and
 * one that begins with "(" is a placeholder such as "(too short to summarise)".
 */
export function ownSummary(summary: string | null | undefined): string | null {
  const s = summary?.trim();
  return s && !s.startsWith("(") ? s : null;
}

/** The summary when it is there and is not a parenthesised placeholder, else the trimmed snippet. */
export function messagePreview(message: { summary?: string | null; snippet?: string | null }): string | null {
  const summary = ownSummary(message.summary);
  if (summary) return summary;
  const snippet = message.snippet?.trim();
  return snippet ? snippet : null;
}

/** "Outlook", "IMAP" or "Gmail" for a connected mail account. */
export function mailAccountKind(account: { provider?: string | null; imapHost?: string | null }): string {
  if (account.provider === "graph") return "Outlook";
  if (account.imapHost) return "IMAP";
  return "Gmail";
}
