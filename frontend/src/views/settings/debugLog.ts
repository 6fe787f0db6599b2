// The pure rules of the debug log views: durations, times, and grouping the
// records by day.
import type { DebugCall } from "../../ipc/report";

const parse = (text: string) => {
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
};

/** "850ms", "1.5s". */
export const debugDuration = (ms: number) => (ms < 1000 ? `${ms}ms` : `${(ms / 1000).toFixed(1)}s`);

const HMS: Intl.DateTimeFormatOptions = { hour: "2-digit", minute: "2-digit", second: "2-digit" };

/** Hours, minutes and seconds; the raw text when unreadable. */
export function callClock(at: string): string {
  const d = parse(at);
  return d ? new Intl.DateTimeFormat(undefined, HMS).format(d) : at;
}

/** Abbreviated month, day, hours, minutes and seconds; the raw text when unreadable. */
export function callTime(at: string): string {
  const d = parse(at);
  return d ? new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", ...HMS }).format(d) : at;
}

/** "Today", "Yesterday", the abbreviated month and day, or "Unknown". */
export function dayLabel(at: string, now = new Date()): string {
  const d = parse(at);
  if (!d) return "Unknown";
  const start = (x: Date) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const back = Math.round((start(now) - start(d)) / 86_400_000);
  if (back === 0) return "Today";
  if (back === 1) return "Yesterday";
  return new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric" }).format(d);
}

/** Consecutive records under one day label, in the list's order. */
export function byDay(calls: readonly DebugCall[], now = new Date()): Array<{ label: string; calls: DebugCall[] }> {
  const groups: Array<{ label: string; calls: DebugCall[] }> = [];
  for (const c of calls) {
    const label = dayLabel(c.at, now);
    const last = groups[groups.length - 1];
    if (last && last.label === label) last.calls.push(c);
    else groups.push({ label, calls: [c] });
  }
  return groups;
}

/** A record's key within its list. */
export const callKey = (c: DebugCall, i: number) => String(c.id ?? `${c.at}#${i}`);
