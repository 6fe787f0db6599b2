// The pure rules of the calendar page: the day an event belongs to, the
// groups of consecutive events on one day, and how an event's people and
// count read.
import { dayName, person } from "../../lib/format";

type Person = string | { name?: string | null; email?: string | null } | null | undefined;

export interface CalendarEvent {
  id: string;
  title?: string | null;
  start_at?: string | null;
  end_at?: string | null;
  is_all_day?: boolean | null;
  status?: string | null;
  location?: string | null;
  organizer?: Person;
  participants?: Person[] | null;
  [field: string]: unknown;
}

const DATE = /^(\d{4})-(\d{2})-(\d{2})/;

/**
 * The local day an event starts on, as a local time text. An all-day event
 * belongs to the date its start names, whatever the zone: read as an
 * instant, "2026-12-16" is the evening before anywhere west of Greenwich.
 */
function startDay(e: CalendarEvent): { key: string; at: string } | null {
  const start = e.start_at ?? "";
  const date = DATE.exec(start);
  if (e.is_all_day && date) return { key: date[0], at: `${date[0]}T00:00:00` };
  const d = new Date(start);
  if (!start || Number.isNaN(d.getTime())) return null;
  const key = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  return { key, at: start };
}

export interface EventDay {
  label: string;
  events: CalendarEvent[];
}

/** Consecutive events with the same day label form one group, in the order received. */
export function eventDays(events: readonly CalendarEvent[], now: Date): EventDay[] {
  const days: EventDay[] = [];
  for (const e of events) {
    const day = startDay(e);
    const label = dayName(day?.at, now);
    const last = days[days.length - 1];
    if (last && last.label === label) last.events.push(e);
    else days.push({ label, events: [e] });
  }
  return days;
}

/** How many different days the events fall on; an event without a readable start is on none. */
export function dayCount(events: readonly CalendarEvent[]): number {
  const keys = events.map((e) => startDay(e)?.key).filter((k): k is string => k !== undefined);
  return new Set(keys).size;
}

/** A participant's or the organizer's name: a text as written, else the trimmed name, else the address. */
export function personName(p: Person): string {
  if (typeof p === "string") return p.trim() || "Unknown";
  return person(p?.name, p?.email, true);
}

/** The first two names and " +{n}" for the rest; every name, one a line, for the hover title. */
export function participantsLine(list: readonly Person[] | null | undefined): { line: string; title: string } | null {
  const names = (list ?? []).map(personName);
  if (names.length === 0) return null;
  const rest = names.length - 2;
  return { line: names.slice(0, 2).join(", ") + (rest > 0 ? ` +${rest}` : ""), title: names.join("\n") };
}
