// The calendar page's pure rules. Run with LANG=en_GB and TZ=Europe/London.
import { describe, expect, it } from "vitest";
import { dayCount, eventDays, participantsLine, personName, type CalendarEvent } from "../../src/views/calendar/calendar";
import { CALENDAR } from "../../src/views/calendar/texts";

const now = new Date(2026, 2, 14, 9, 0); // Saturday 14 March 2026
const event = (id: string, start_at: string, over: Partial<CalendarEvent> = {}): CalendarEvent => ({ id, start_at, ...over });

describe("calendar days", () => {
  it("groups consecutive events by their day label, so one day split by another is two groups", () => {
    const events = [
      event("a", "2026-03-14T10:00:00Z"),
      event("b", "2026-03-15T09:00:00Z"),
      event("c", "2026-03-14T16:00:00Z"),
      event("d", "2026-03-13T08:00:00Z"),
      event("e", "2026-03-19T08:00:00Z"),
    ];
    expect(eventDays(events, now).map((d) => [d.label, d.events.map((e) => e.id).join("")])).toEqual([
      ["Today", "a"],
      ["Tomorrow", "b"],
      ["Today", "c"],
      ["Yesterday", "d"],
      ["Thu 19 Mar", "e"],
    ]);
    expect(dayCount(events)).toBe(4);
    expect(CALENDAR.count(3, 2)).toBe("3 events · 2 days");
    expect(CALENDAR.count(1, 1)).toBe("1 event · 1 day");
    expect(CALENDAR.count(0, 0)).toBe("0 events");
  });

  it("puts an all-day event on the date its start names", () => {
    // Read as an instant, a bare date is midnight UTC; the day is the named one in any zone.
    // A timed event follows its instant: 03:00 in UTC+5 is the evening before here.
    const days = eventDays([event("a", "2026-03-15", { is_all_day: true }), event("b", "2026-03-15T03:00:00+05:00")], now);
    expect(days.map((d) => d.label)).toEqual(["Tomorrow", "Today"]);
  });

  it("names people by name, address or as written, and shows two of them", () => {
    expect(personName({ name: " Ana ", email: "ana@x.com" })).toBe("Ana");
    expect(personName({ name: "", email: "ben@x.com" })).toBe("ben@x.com");
    expect(personName({})).toBe("Unknown");
    expect(personName(" Cy ")).toBe("Cy");
    expect(participantsLine(["Ana", { name: "Ben" }, { email: "cy@x.com" }, "Dee"])).toEqual({
      line: "Ana, Ben +2",
      title: "Ana\nBen\ncy@x.com\nDee",
    });
    expect(participantsLine(["Ana", "Ben"])?.line).toBe("Ana, Ben");
    expect(participantsLine([])).toBeNull();
  });
});
