// Run with LANG=en_GB and TZ=Europe/London (see package.json).
import { describe, expect, it } from "vitest";
import * as d from "../../src/views/day/day";

const text = (pieces: { text: string; strong: boolean }[]) => pieces.map((p) => (p.strong ? `*${p.text}*` : p.text)).join("");

describe("coverage note", () => {
  it.each([
    [null, null],
    [{ mail: { reading: "complete" }, tasks: { reading: "complete" } }, null],
    [
      { tasks: { reading: "not_checked" }, mail: { reading: "partial", reason: "imap down" } },
      "Not everything was read for this brief: mail partly read (imap down); tasks not read.",
    ],
    [
      { calendar: { reading: "unavailable" }, owed: { reading: "stale" } },
      "Not everything was read for this brief: what is owed not read since yesterday; calendar couldn’t be read.",
    ],
  ])("%j", (coverage, note) => expect(d.coverageNote(coverage)).toBe(note));
});

describe("local page", () => {
  const stats = { chains: 12, read: 9 };
  it.each([
    [true, stats, null, "Reading your index…"],
    [false, { chains: 0, read: 0 }, { open: 2 }, "No mail on this machine yet."],
    [false, stats, { open: 0, mine: 0 }, "Nothing is waiting on you. *Ovel found nothing your mail asks of you.*"],
    [false, stats, { open: 1, mine: 0 }, "1 ask from your mail is open. *None of them are yours.*"],
    [false, stats, { open: 3, mine: 1 }, "3 asks from your mail are open. *1 is your move.*"],
    [false, stats, { open: 3, mine: 2 }, "3 asks from your mail are open. *2 are your move.*"],
    [false, stats, null, "12 conversations on this machine. *Ovel has read 9.*"],
    [false, { chains: 1, read: 0 }, null, "1 conversation on this machine. *Ovel has read 0.*"],
  ])("sentence %#", (loading, s, c, want) => expect(text(d.localSentence(loading, s, c))).toBe(want));

  it.each([
    [true, null, "From the index on this machine."],
    [false, { chains: 0, read: 0 }, "Connect a mailbox and Ovel will read it here, with the model on this machine. *Nothing leaves it.*"],
    [false, { chains: 1, read: 1 }, "1 conversation in the index on this machine, 1 of them read. *Nothing leaves it.*"],
    [false, stats, "12 conversations in the index on this machine, 9 of them read. *Nothing leaves it.*"],
  ])("line %#", (loading, s, want) => expect(text(d.localLine(loading, s))).toBe(want));

  it("offers suggestions by the suggested count, else the open count", () => {
    expect(d.suggestedCount({ suggested: 0, open: 4 })).toBe(0);
    expect(d.suggestedCount({ open: 4 })).toBe(4);
    expect(d.suggestedCount(null)).toBe(0);
    expect(d.readStats({ chains: 3, extractedChains: 1 })).toEqual({ chains: 3, read: 1, readable: null });
    expect(d.readStats("x")).toBeNull();
    // With a mailbox's progress, read is what the Mail page's "Read by Ovel" counts.
    const progress = { account: "acct", read: { done: 75, total: 75, waiting: 2 } };
    expect(d.readStats({ chains: 157, extractedChains: 80 }, progress)).toEqual({ chains: 157, read: 75, readable: 75 });
    expect(d.readStats({ chains: 157, extractedChains: 80 }, { account: null, read: { done: 0, total: 0 } })).toEqual({
      chains: 157,
      read: 80,
      readable: null,
    });
  });
});

describe("spine", () => {
  const draft = (id: string, over = {}) => ({ obligationId: id, state: "prepared", toEmail: `${id}@x.com`, subject: `S ${id}`, ...over });
  const ask = (id: string, over = {}) => ({ id, actionText: `Do ${id}`, evidenceQuote: `q ${id}`, ballInCourt: "me", standing: null, promotedTaskId: null, ...over });
  const chain = (id: string, over = {}) => ({ id, title: `T ${id}`, lastMessageAt: "2026-03-14T09:05:00Z", summary: null, messageCount: 2, ...over });
  const chains = Array.from({ length: 8 }, (_, i) => chain(`c${i}`));
  const kinds = (rows: d.SpineRow[]) => rows.map((r) => r.kind);

  it("fills four rows with replies and asks and six in all", () => {
    const rows = d.spineRows([draft("a"), draft("b")], [ask("x"), ask("y"), ask("z")], chains, []);
    expect(kinds(rows)).toEqual(["reply", "reply", "ask", "ask", "chain", "chain"]);
    expect(kinds(d.spineRows([], [], chains, []))).toEqual(Array(6).fill("chain"));
    expect(kinds(d.spineRows([draft("a"), draft("b"), draft("c"), draft("d")], [ask("x")], chains, []))).toEqual([
      "reply", "reply", "reply", "ask", "chain", "chain",
    ]);
  });

  it("shows an ask once, only the founder's open ones not on the task list", () => {
    const rows = d.spineRows(
      [draft("x", { toEmail: null, subject: null, state: "invalidated" })],
      [
        ask("x"),
        ask("t", { ballInCourt: "them" }),
        ask("p", { promotedTaskId: "t1" }),
        ask("d", { standing: { verdict: "done" } }),
        ask("o", { standing: { verdict: "open" }, dueRaw: "Friday", evidenceQuote: "w ".repeat(100) }),
      ],
      [],
      [],
    );
    expect(rows.map((r) => r.key)).toEqual(["r-x", "a-o"]);
    expect(rows[0]).toMatchObject({ tag: "ready", title: "Reply to the sender", detail: "", note: "Your edit is kept; the conversation moved since.", action: "Review" });
    expect(rows[1]).toMatchObject({ tag: "asked", title: "Do o", note: "your move · Friday", action: "Open", to: "suggested" });
    expect(rows[1].detail.startsWith("“") && rows[1].detail.endsWith("…”")).toBe(true);
    expect(rows[1].detail.length).toBeLessThanOrEqual(153);
  });

  it("names a reply by the person it goes to, and the founder's own promise as promised", () => {
    const rows = d.spineRows(
      [draft("n", { toName: " Ann Lima ", toEmail: "ann@x.com" }), draft("b", { toName: "  ", toEmail: "ben@x.com" })],
      [ask("mine", { evidenceFrom: "Ada@Example.com" }), ask("theirs", { evidenceFrom: "ann@x.com" })],
      [],
      ["ada@example.com"],
    );
    expect(rows.map((r) => [r.tag, r.title])).toEqual([
      ["ready", "Reply to Ann Lima"],
      ["ready", "Reply to ben@x.com"],
      ["promised", "Do mine"],
      ["asked", "Do theirs"],
    ]);
  });

  it("tells each conversation by its time, title and summary or size", () => {
    const [a, b] = d.spineRows(
      [],
      [],
      [chain("a", { summary: "s".repeat(200) }), chain("b", { title: null, lastMessageAt: null, messageCount: 1 })],
      [],
    );
    expect(a).toMatchObject({ tag: "09:05", title: "T a", action: "Read", to: "mail" });
    expect(a.detail).toHaveLength(161);
    expect(b).toMatchObject({ tag: "—", title: "(no subject)", detail: "1 message" });
  });

  it.each([
    [null, null, ["Nothing yet.", "Ovel has read 0 of 0 conversations on this computer."]],
    // One count per thing: the conversations Ovel reads, as the Mail page
    // counts them, not the newsletters it sorts without reading.
    [
      { chains: 157, read: 75, readable: 75 },
      null,
      ["That is the top of it.", "Ovel has read 75 of the 75 conversations it reads on this computer."],
    ],
    [
      { chains: 157, read: 70, readable: 75 },
      null,
      ["That is the top of it.", "Ovel has read 70 of the 75 conversations it reads on this computer, and has 5 still to read."],
    ],
    [{ chains: 12, read: 12 }, null, ["That is the top of it.", "Ovel has read 12 of 12 conversations on this computer."]],
    [{ chains: 1, read: 0 }, { lastOk: true }, ["That is the top of it.", "Ovel has read 0 of 1 conversation on this computer, and has 1 still to read."]],
    [
      { chains: 5, read: 3 },
      { lastOk: false, lastRunAt: "2026-03-14T08:55:00Z", lastOutcome: "the model is not running" },
      ["That is the top of it.", "Ovel has read 3 of 5 conversations on this computer, and has 2 still to read. It could not read the rest 5 minutes ago: the model is not running."],
    ],
    [
      { chains: 5, read: 0 },
      { lastOk: false, lastRunAt: "2026-03-14T08:55:00Z", lastOutcome: "no mailbox connected, so Ovel does not know your own address yet", stale: true },
      ["That is the top of it.", "Ovel has read 0 of 5 conversations on this computer, and has 5 still to read."],
    ],
  ])("closing strip %#", (stats, triage, want) => expect(d.closingStrip(stats, triage, new Date("2026-03-14T09:00:00Z"))).toEqual(want));
});

describe("the brief's mark", () => {
  const brief = { for_date: "2026-03-14", is_today: true };
  // Europe/London: GMT in March before the clocks change.
  it.each([
    ["written at dawn", "2026-03-14T06:05:00Z", "Written 06:05 this morning"],
    ["written just before noon", "2026-03-14T11:59:00Z", "Written 11:59 this morning"],
    ["written at noon", "2026-03-14T12:00:00Z", "Written 12:00 today"],
    ["written in the evening", "2026-03-14T19:30:00Z", "Written 19:30 today"],
  ])("%s", (_, at, text) => expect(d.briefMark({ ...brief, generated_at: at })).toEqual({ text, stale: false }));

  it("names the day of an older brief", () =>
    expect(d.briefMark({ generated_at: "2026-03-13T06:05:00Z", for_date: "2026-03-13", is_today: false })).toEqual({
      text: "Ovel hasn’t written today’s yet — this is the brief for 2026-03-13",
      stale: true,
    }));
});

describe("a new brief coming", () => {
  const brief = { generated_at: "2026-03-14T06:05:00Z", for_date: "2026-03-14", is_today: true };
  it.each([
    ["no status yet", null, false],
    ["the brief is the current one", { stale: false, lastOk: true, lastRunAt: "2026-03-14T06:05:01Z" }, false],
    ["mail came after the run that wrote it", { stale: true, lastOk: true, lastRunAt: "2026-03-14T06:05:01Z" }, true],
    ["the last run declined, mail came since", { stale: true, lastOk: null, lastRunAt: "2026-03-14T07:00:00Z" }, true],
    ["the last run failed on a model server that answers again", { stale: true, lastOk: false, lastRunAt: "2026-03-14T07:00:00Z" }, false],
    ["another computer wrote it after this one's run", { stale: true, lastOk: true, lastRunAt: "2026-03-14T05:00:00Z" }, false],
  ])("%s", (_, run, follows) => expect(d.briefFollows(brief, run)).toBe(follows));
});
