// The sentences of the calendar page.

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export const CALENDAR = {
  title: "The calendar",
  reading: "Reading…",
  count: (events: number, days: number) =>
    `${events} ${plural(events, "event", "events")}` + (days > 0 ? ` · ${days} ${plural(days, "day", "days")}` : ""),
  subject: "your calendar",
  empty: "Nothing on the calendar Ovel can see.",
  allDay: "All day",
  untitled: "Untitled",
  tentative: "tentative",
  further: "Further ahead",
} as const;
