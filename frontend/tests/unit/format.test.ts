// Run with LANG=en_GB and TZ=Europe/London (see package.json).
import { describe, expect, it } from "vitest";
import * as f from "../../src/lib/format";

const now = new Date(2025, 2, 2, 10, 0, 0); // Sunday 2 March 2025, 10:00 local
const ago = (ms: number) => new Date(now.getTime() - ms).toISOString();
const local = (...p: [number, number, number, number?, number?]) => new Date(p[0], p[1], p[2], p[3] ?? 0, p[4] ?? 0).toISOString();
const MIN = 60_000;
const HOUR = 60 * MIN;

describe("relative past", () => {
  it.each([
    [ago(89_000), "just now"],
    [ago(90_000), "2 minutes ago"],
    [ago(45 * MIN), "45 minutes ago"],
    [ago(65 * MIN), "an hour ago"],
    [ago(5 * HOUR), "5 hours ago"],
    [ago(50 * HOUR), "on 28 Feb"],
    [null, "at an unknown time"],
    ["not a time", "at an unknown time"],
  ])("%s → %s", (stamp, text) => expect(f.relativePast(stamp, now)).toBe(text));
});

describe("compact age", () => {
  it.each([
    [ago(30_000), "now"],
    [ago(5 * MIN + 59_000), "5m"],
    [ago(3 * HOUR), "3h"],
    [ago(6 * 24 * HOUR), "6d"],
    [ago(8 * 24 * HOUR), "22 Feb"],
    ["", "—"],
  ])("%s → %s", (stamp, text) => expect(f.compactAge(stamp, now)).toBe(text));
});

describe("sizes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [2048, "2 KB"],
    [1536, "2 KB"],
    [1.5 * 1024 * 1024, "1.5 MB"],
    [3 * 1024 ** 3, "3.0 GB"],
  ])("%d → %s", (bytes, text) => expect(f.sizeInBytes(bytes)).toBe(text));
});

describe("day-relative labels count local calendar days", () => {
  it.each([
    ["later today", local(2025, 2, 2, 23, 0), "Today"],
    ["after midnight", local(2025, 2, 2, 0, 10), "Today"],
    ["a future day", local(2025, 2, 5), "Today"],
    ["the evening before, across the month", local(2025, 2, 1, 23, 30), "Yesterday"],
    ["last month, two days back", local(2025, 1, 28, 8, 0), "This week"],
    ["six days back", local(2025, 1, 24, 12, 0), "This week"],
    ["seven days back", local(2025, 1, 23, 12, 0), "February"],
    ["last year", local(2024, 11, 24), "December 2024"],
    ["unreadable", "soon", "Undated"],
  ])("group heading, %s", (_, stamp, text) => expect(f.groupHeading(stamp, now)).toBe(text));

  it("Yesterday spans a day of 23 hours", () => {
    const after = new Date(2025, 2, 31, 0, 30); // the clocks went forward on 30 March
    expect(f.groupHeading(local(2025, 2, 30, 0, 30), after)).toBe("Yesterday");
    expect(f.dayName(local(2025, 2, 30, 0, 30), after)).toBe("Yesterday");
  });

  it.each([
    [local(2025, 2, 2, 9, 5), "09:05"],
    [local(2025, 2, 1, 9, 5), "Yesterday"],
    [local(2025, 1, 27, 9, 5), "27 Feb"],
    [local(2024, 1, 27, 9, 5), "27 Feb 2024"],
    [undefined, "—"],
  ])("list time %s → %s", (stamp, text) => expect(f.listTime(stamp, now)).toBe(text));

  it.each([
    [local(2025, 2, 2, 18), "Today"],
    [local(2025, 2, 3, 1), "Tomorrow"],
    [local(2025, 2, 1, 23), "Yesterday"],
    [local(2025, 2, 7), "Fri 7 Mar"],
  ])("day name %s → %s", (stamp, text) => expect(f.dayName(stamp, now)).toBe(text));
});

describe("dates with and without the year", () => {
  const thisYear = local(2025, 6, 14, 8, 3);
  const lastYear = local(2024, 6, 14, 8, 3);
  it.each([
    [f.dateAndTime, thisYear, "Mon 14 Jul, 08:03"],
    [f.dateAndTime, lastYear, "Sun, 14 Jul 2024, 08:03"],
    [f.shortDate, lastYear, "14 Jul 2024"],
    [f.dayAndTime, thisYear, "14 Jul, 08:03"],
    [f.dayAndMonth, lastYear, "14 Jul 2024"],
    [f.dayMonthTime, lastYear, "14 Jul, 08:03"],
    [f.clockTime, thisYear, "08:03"],
  ])("%o", (fn, stamp, text) => expect((fn as (s: string, n: Date) => string)(stamp, now)).toBe(text));

  it.each([
    [f.dateAndTime, "—"],
    [f.clockTime, "—"],
    [f.shortDate, ""],
    [f.dayAndTime, ""],
    [f.dayMonthTime, ""],
    [f.dayAndMonth, ""],
  ])("unreadable: %o", (fn, text) => expect((fn as (s: string) => string)("x")).toBe(text));
});

describe("calendar window line", () => {
  it.each([
    [{ from: "2025-03-01T00:00:00Z", to: "2025-03-31T00:00:00Z" }, "Everything from the start of 1 Mar, UTC"],
    [{ from: "2025-03-01T09:30:00Z" }, "Everything from 1 Mar"],
    [{ from: "whenever" }, ""],
    [null, ""],
  ])("%o", (window, text) => expect(f.calendarWindowLine(window)).toBe(text));
});

describe("texts", () => {
  it("cuts emphasis at pairs of double asterisks", () => {
    expect(f.emphasis("Reply to **Ada** by **Friday**.")).toEqual([
      { text: "Reply to ", strong: false },
      { text: "Ada", strong: true },
      { text: " by ", strong: false },
      { text: "Friday", strong: true },
      { text: ".", strong: false },
    ]);
    expect(f.emphasis("a **b** c **d")).toEqual([
      { text: "a ", strong: false },
      { text: "b", strong: true },
      { text: " c **d", strong: false },
    ]);
  });

  it.each([
    ["  folds\n\twhite   space  ", 40, "folds white space"],
    ["exactly ten", 11, "exactly ten"],
    ["the quick brown fox jumps", 20, "the quick brown fox…"],
    ["averyveryverylongword tail", 20, "averyveryverylongwor…"],
    ["short words then aaaaaaaaaaaaaaa", 20, "short words then…"],
    ["ab cdefghijklmnopqrstuvwxyz", 20, "ab cdefghijklmnopqrs…"],
  ])("shorten %j to %d", (text, n, out) => expect(f.shorten(text, n)).toBe(out));

  it("quotes an excerpt of at most 150 characters", () => {
    const q = f.quotedExcerpt("word ".repeat(60));
    expect(q.startsWith("“word")).toBe(true);
    expect(q.endsWith("…”")).toBe(true);
    expect([...q].length).toBeLessThanOrEqual(153);
  });

  it("names people, subjects, previews and account kinds", () => {
    expect(f.person("  Ada  ", "ada@x")).toBe("Ada");
    expect(f.person(" ", "ada@x")).toBe("ada@x");
    expect(f.person(null, null, true)).toBe("Unknown");
    expect(f.subject("  ")).toEqual({ text: "No subject", missing: true });
    expect(f.subject(" Re: hi ")).toEqual({ text: "Re: hi", missing: false });
    expect(f.messagePreview({ summary: "Ada asks for the deck", snippet: "Hi" })).toBe("Ada asks for the deck");
    expect(f.messagePreview({ summary: "(no summary yet)", snippet: "  Hi there " })).toBe("Hi there");
    expect(f.messagePreview({ summary: null, snippet: " " })).toBeNull();
    // A blank summary says nothing: the snippet stands in.
    expect(f.messagePreview({ summary: "   ", snippet: "Hi there" })).toBe("Hi there");
    expect(f.messagePreview({ summary: "  (too short)", snippet: "Hi there" })).toBe("Hi there");
    expect(f.mailAccountKind({ provider: "graph", imapHost: null })).toBe("Outlook");
    expect(f.mailAccountKind({ provider: "imap", imapHost: "mail.example.org" })).toBe("IMAP");
    expect(f.mailAccountKind({ provider: "imap", imapHost: null })).toBe("Gmail");
  });
});
