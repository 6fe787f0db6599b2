import { describe, expect, it } from "vitest";
import * as l from "../../src/lib/ledger";
import { replyRows } from "../../src/views/suggested/PreparedReplies";

describe("ledger phrases", () => {
  it.each([
    [l.whoseMove("me"), "your move"],
    [l.whoseMove("them"), "their move"],
    [l.whoseMove("shared"), "unclear whose move"],
    [l.whoseMove(null), "unclear whose move"],
    [l.standingPhrase(null), ""],
    [l.standingPhrase({ verdict: "open", settledByPerson: true }), "you reopened this"],
    [l.standingPhrase({ verdict: "open", settledByPerson: false }), ""],
    [l.standingPhrase({ verdict: "done", settledByPerson: true }), "you marked this done"],
    [l.standingPhrase({ verdict: "done", settledByPerson: false }), "Ovel marked this done"],
    [l.standingPhrase({ verdict: "not_owed", settledByPerson: true }), "you said this is not owed"],
    [l.standingPhrase({ verdict: "not_owed", settledByPerson: false }), "Ovel said this is not owed"],
    [l.standingPhrase({ verdict: "done", housekeeping: true }), "closed for tidiness, not because it was done"],
    [l.addressedShort({ id: "x", addressed: "copied" }, false), "you were copied, not asked"],
    [l.addressedShort({ id: "x", addressed: "no" }, false), "not addressed to you"],
    [l.addressedShort({ id: "x", addressed: "directly" }, false), ""],
    [l.addressedShort({ id: "x", addressed: "unknown" }, false), ""],
    // Read from the founder's own mail: never "not addressed to you".
    [l.addressedShort({ id: "x", addressed: "no", ballInCourt: "me" }, true), "your own promise"],
    [l.addressedShort({ id: "x", addressed: "no", ballInCourt: "them" }, true), ""],
    [l.taskListPhrase("ovel"), "Ovel added this to your task list"],
    [l.taskListPhrase("ovel_link"), "already on your task list; Ovel linked it"],
    [l.taskListPhrase("founder"), "on your task list"],
    [l.standingLong(null), "Nobody has ruled on this. It is a candidate Ovel found, and that is all."],
    [l.standingLong({ verdict: "done", settledByPerson: true }), "You marked this done."],
    [l.deadlineLong({ id: "x" }), "Nobody in the conversation wrote a deadline."],
    [l.deadlineLong({ id: "x", dueRaw: "soon" }), "“soon” — which names no single date, so Ovel resolved none rather than guessing one."],
    [l.deadlineLong({ id: "x", dueRaw: "Friday", dueAt: "2026-03-20" }), "“Friday” — one date, so Ovel resolved it: 2026-03-20."],
    [l.addressedLong("copied"), "You were copied on it, not asked."],
    [l.addressedLong("no"), "You were not among its recipients."],
    [l.addressedLong("directly"), "You were named on the message this came from."],
    // The evidence page of the founder's own promise agrees with its row.
    [l.addressedLongOf({ id: "x", addressed: "no", ballInCourt: "me" }, true), "You wrote the message this came from: it is your own promise."],
    [l.addressedLongOf({ id: "x", addressed: "no", ballInCourt: "them" }, true), "You wrote the message this came from."],
    [l.addressedLongOf({ id: "x", addressed: "no", ballInCourt: "me" }, false), "You were not among its recipients."],
  ])("%#: %s", (got, want) => expect(got).toBe(want));

  it("marks a date too old to trust, short and long", () => {
    const e = { id: "x", dueRaw: "3 May 2019", dueAt: "2019-05-03", dueTrust: "too_old" };
    expect(l.deadlineShort(e)).toEqual({ text: "3 May 2019 — too old to trust as a deadline", untrusted: true });
    expect(l.deadlineShort({ id: "y", dueRaw: "Friday" })).toEqual({ text: "Friday", untrusted: false });
    expect(l.deadlineShort({ id: "z" })).toBeNull();
    expect(l.deadlineLong(e)).toMatch(/^“3 May 2019” resolved to 2019-05-03, which is too old to trust/);
    expect(l.addressedLong("unknown")).toMatch(/^Ovel has never fetched this message's recipients/);
  });

  it("knows the founder's own mail by its sender, in any case and spacing", () => {
    const owners = ["ada@example.com", "ada@work.example"];
    expect(l.fromFounder({ id: "x", evidenceFrom: " Ada@Work.Example " }, owners)).toBe(true);
    expect(l.fromFounder({ id: "x", evidenceFrom: "ann@example.com" }, owners)).toBe(false);
    expect(l.fromFounder({ id: "x", evidenceFrom: null }, owners)).toBe(false);
    expect(l.fromFounder({ id: "x", evidenceFrom: "" }, [""])).toBe(false);
  });
});

describe("quote finder", () => {
  it("finds words split over a line break and in another case, slicing the original text", () => {
    const text = "Hi,\nCould you SEND the\r\n  deck by Friday? Thanks";
    expect(l.findQuote(text, "send the deck")).toEqual({
      before: "Hi,\nCould you ",
      match: "SEND the\r\n  deck",
      after: " by Friday? Thanks",
    });
  });

  it("keeps the highlight in place after a letter whose lower case is longer", () => {
    const text = "İstanbul office: please sign the lease.";
    const f = l.findQuote(text, "Sign the lease")!;
    expect(f.match).toBe("sign the lease");
    expect(f.before + f.match + f.after).toBe(text);
    expect(f.before).toBe("İstanbul office: please ");
  });

  it.each([
    ["costs (roughly) $40*2", "(roughly) $40*2"],
    ["a path C:\\temp\\x", "C:\\temp\\x"],
    ["[draft] v1.2?", "[draft] v1.2?"],
  ])("reads %s literally", (text, quote) => expect(l.findQuote(text, quote)?.match).toBe(quote));

  it("finds no pattern, and never an empty quote", () => {
    expect(l.findQuote("abc", "a.c")).toBeNull();
    expect(l.findQuote("aaaa", "a*")).toBeNull();
    expect(l.findQuote("some text", "")).toBeNull();
    expect(l.findQuote("some text", "  \n ")).toBeNull();
    expect(l.findQuote("", "x")).toBeNull();
    expect(l.findQuote("send the deck", "send the slides")).toBeNull();
  });
});

describe("decision sentences", () => {
  it("counts findings, drops [stale], and does not repeat the quote", () => {
    const quote = "Please send the deck";
    const lines = l.decisionLines(
      [
        { source: "system", verdict: "open" },
        { source: "person", verdict: "done", note: quote },
        { source: "system", verdict: "open", note: "[stale]  late" },
        { source: "system", verdict: "done", housekeeping: true },
        { source: "system", verdict: "open" },
        { source: "person", verdict: "not_owed" },
        { source: "person", verdict: "open" },
        { source: "system", verdict: "done" },
        { source: "system", verdict: "not_owed" },
      ],
      quote,
    );
    expect(lines.map((x) => x.sentence)).toEqual([
      "Ovel found this in the conversation.",
      "You marked this done.",
      "Ovel found it again after it had been closed.",
      "Ovel retired this for tidiness. Nothing here says it was done.",
      "Ovel found it again after it had been closed.",
      "You said this was never yours.",
      "You reopened this.",
      "Ovel read the conversation as saying this was done.",
      "Ovel read the conversation as saying this is no longer owed.",
    ]);
    expect(lines.map((x) => x.note)).toEqual([null, null, "late", null, null, null, null, null, null]);
    expect(lines.map((x) => x.finding)).toEqual([true, false, true, false, true, false, false, false, false]);
    expect(lines[3].housekeeping).toBe(true);
    expect(lines[1].person).toBe(true);
  });
});

describe("reading", () => {
  it.each([
    [{ kind: "started", chains: 1 }, "reading 1 conversation…"],
    [{ kind: "started", chains: 3 }, "reading 3 conversations…"],
    [{ kind: "chain", title: "Q3 deck", done: 2, of: 3 }, "Q3 deck — 2 of 3"],
    [{ kind: "chain", title: null, done: 1, of: 3 }, "a conversation — 1 of 3"],
    [{ kind: "other" }, null],
  ])("progress %j", (ev, want) => expect(l.progressLine(ev)).toBe(want));

  it("reports each part above zero, the first and third always", () => {
    expect(l.reportLines({ read: 1 }).line).toBe("read 1 conversation · kept 0 of 0");
    const r = l.reportLines({
      read: 5, starved: 1, kept: 2, claimed: 4, unchanged: 3, collapsed: 1, withheld: 2, repointed: 1,
      dropped: [["verbatim", 2], ["date", 1]], unreadable: 2, truncated: 1, model: "m1",
    });
    expect(r.line).toBe(
      "read 5 conversations · skipped 1 with too little to go on · kept 2 of 4 · 3 unchanged · 1 said twice · 2 left as you ruled them · 3 failed a check · 1 re-pointed off whoever asked",
    );
    expect(r.unreadable).toBe(
      "2 of 5 of those answers came back in a shape Ovel could not read — m1 is a poor fit for this. Try another model before believing the count above.",
    );
    expect(r.truncated).toMatch(/^1 of those conversations were cut short before the model saw them/);
    expect(l.reportLines({ read: 2, unreadable: 2, model: "m" }).unreadable).toMatch(/^None of those answers came back/);
    expect(l.reportLines({ read: 2 }).unreadable).toBeNull();
  });
});

describe("tally", () => {
  it("is hidden when nothing was kept or dropped", () => {
    expect(l.tallyLines({ accepted: 0, dropped: [] }, [])).toBeNull();
    expect(l.tallyLines({}, [{ model: "m", accepted: 1, judged: 1 }])).toBeNull();
  });

  it("states the fortnight per judging model and each reason, an unknown one by its word", () => {
    const t = l.tallyLines({ accepted: 4, dropped: [["anchor", 2], ["wobbly", 1]] }, [
      { model: "m1", accepted: 2, judged: 3 },
      { model: "m0", accepted: 0, judged: 0 },
      { model: "m2", accepted: 1, judged: 1 },
    ])!;
    expect(t.considered).toBe("Ovel has considered 7 possible obligations and kept 4.");
    expect(t.fortnight).toBe("Last fortnight: 67% of 3 kept by m1, 100% of 1 kept by m2.");
    expect(t.reasons).toEqual([
      { count: 2, words: "came from automated mail that cannot owe you anything" },
      { count: 1, words: "wobbly" },
    ]);
    expect(l.tallyLines({ accepted: 1, dropped: [] }, [])).toEqual({
      considered: "Ovel has considered 1 possible obligations and kept 1.",
      fortnight: null,
      reasons: [],
    });
  });
});

it.each([
  ["one line", 2],
  ["a\nb\nc", 4],
  [Array(20).fill("x").join("\n"), 12],
])("a reply of %j gets %i rows", (text, rows) => expect(replyRows(text)).toBe(rows));
