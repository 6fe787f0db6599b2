// The mail page's pure rules. Run with LANG=en_GB and TZ=Europe/London.
import { describe, expect, it } from "vitest";
import type { MailboxMessage, StageProgress } from "../../src/ipc/mail";
import { earlierCount, missingTextNote, peopleLine, purgedLine, shownConversation, threadMessages, withWhom } from "../../src/views/mail/conversation";
import {
  conversationRows,
  countLine,
  dayGroups,
  navGroups,
  pagerFilter,
  readFacets,
  conversationCount,
  triageNote,
  type CountInputs,
  type Facets,
} from "../../src/views/mail/mailboxes";
import { messageLine, rowTags } from "../../src/views/mail/MessageRow";
import {
  elapsed,
  failureLine,
  partialLine,
  nowLine,
  readDoing,
  readProgress,
  stageHint,
  stageStatus,
  type OvelDoing,
} from "../../src/views/mail/progress";

const now = new Date(2026, 2, 18, 10, 0, 0); // Wednesday 18 March 2026, 10:00 local
const MIN = 60_000;
const ago = (ms: number) => new Date(now.getTime() - ms).toISOString();

const message = (over: Partial<MailboxMessage> = {}): MailboxMessage => ({
  id: "m1",
  thread_id: "t1",
  received_at: ago(0),
  from: { name: "Ana Lima", email: "ana@example.com" },
  subject: "Invoice",
  snippet: "Please find",
  is_read: true,
  analysis: null,
  ...over,
});

const stage = (over: Partial<StageProgress> = {}): StageProgress => ({
  done: 10,
  total: 50,
  lastHour: 30,
  lastAt: ago(5 * MIN),
  ...over,
});

const progress = {
  account: "acc-1",
  address: "ada@example.com",
  downloaded: stage(),
  withText: 8,
  read: stage(),
  summarised: stage(),
  withSummary: 7,
  waitingForUnlock: false,
  lastAttemptAt: ago(3 * MIN),
  lastTrouble: null as string | null,
  lastPartial: null as string | null,
  textWaits: false,
  measuredAt: ago(0),
};

// The Mail list and The day count one conversation alike: its messages in
// every mailbox, not the part of it one mailbox shows.
describe("a conversation's count", () => {
  const loaded = new Map([["t1", 3]]);
  it.each([
    ["the index's count of the whole thread", message({ thread_id: "t1", thread_count: 5 }), 5],
    ["no count from the index (the hosted mailbox)", message({ thread_id: "t1" }), 3],
    ["a count that is not a number", message({ thread_id: "t1", thread_count: "5" as never }), 3],
    ["a single message", message({ thread_id: "t9", thread_count: 1 }), 1],
  ])("%s", (_, row, n) => expect(conversationCount(row, loaded)).toBe(n));
});

describe("stage status", () => {
  it.each([
    ["total 0", "read", stage({ done: 0, total: 0 }), false, "done", "nothing to do yet", 0],
    ["nothing left", "read", stage({ done: 50, total: 50, lastAt: null }), false, "done", "caught up", 1],
    ["downloaded while waiting", "downloaded", stage(), true, "paused", "waiting for this computer to be unlocked", 0.2],
    ["read while waiting moves on", "read", stage({ done: 10, total: 50 }), true, "moving", "30 in the last hour · about an hour left", 0.2],
    ["downloaded, 26 minutes old", "downloaded", stage({ lastAt: ago(26 * MIN) }), false, "paused", "paused since 09:34", 0.2],
    ["read, 26 minutes old", "read", stage({ lastAt: ago(26 * MIN) }), false, "moving", "30 in the last hour · about an hour left", 0.2],
    ["read, 46 minutes old", "read", stage({ lastAt: ago(46 * MIN) }), false, "paused", "paused since 09:14", 0.2],
    ["yesterday", "read", stage({ lastAt: ago(20 * 60 * MIN) }), false, "paused", "paused since Tue 17 Mar, 14:00", 0.2],
    ["no lastAt", "read", stage({ lastAt: null }), false, "paused", "not started yet", 0.2],
    ["unreadable lastAt", "read", stage({ lastAt: "soon" }), false, "paused", "paused since an unknown time", 0.2],
    ["40 left at 30", "read", stage({ done: 10, total: 50 }), false, "moving", "30 in the last hour · about an hour left", 0.2],
    ["45 left at 30", "read", stage({ done: 5, total: 50 }), false, "moving", "30 in the last hour · about 2 hours left", 0.1],
    ["20 left at 30", "read", stage({ done: 30, total: 50 }), false, "moving", "30 in the last hour · under an hour left", 0.6],
    ["1,000 left at 10", "read", stage({ done: 0, total: 1000, lastHour: 10 }), false, "moving", "10 in the last hour · about 4 days left", 0],
    ["none in the last hour", "read", stage({ lastHour: 0 }), false, "moving", "0 in the last hour", 0.2],
    ["more done than total", "read", stage({ done: 60, total: 50 }), false, "done", "caught up", 1],
  ] as const)("%s", (_, which, p, waiting, tone, text, share) => {
    const s = stageStatus(which, p, now, waiting);
    expect(s).toMatchObject({ tone, text });
    expect(s.share).toBeCloseTo(share);
  });

  // A read conversation that received mail stays done and waits again; and
  // while reading the mailboxes fails, the downloads promise no time.
  it.each([
    ["read, all done, three grown since", "read", stage({ done: 50, total: 50, waiting: 3 }), false, "moving", "30 in the last hour · under an hour left"],
    ["read, done and waiting both counted", "read", stage({ done: 10, total: 50, waiting: 45 }), false, "moving", "30 in the last hour · about 2 hours left"],
    ["read, nothing waiting", "read", stage({ done: 50, total: 50, waiting: 0 }), false, "done", "caught up"],
    ["downloaded while reading fails", "downloaded", stage(), true, "paused", "held up: the last read of your mail failed"],
    ["read while reading fails moves on", "read", stage(), true, "moving", "30 in the last hour · about an hour left"],
    ["downloaded, all there, reading fails", "downloaded", stage({ done: 50, total: 50 }), true, "done", "caught up"],
  ] as const)("%s", (_, which, p, failing, tone, text) => {
    expect(stageStatus(which, p, now, false, failing)).toMatchObject({ tone, text });
  });

  // A read that went through with some text left for the next: the
  // downloads go on and say what waits; "held up" is for a read that failed.
  it.each([
    ["downloaded, text waits", "downloaded", stage(), false, true, "moving",
      "30 in the last hour · about an hour left · some message text waits for a later read"],
    ["downloaded, text waits, 26 minutes old", "downloaded", stage({ lastAt: ago(26 * MIN) }), false, true, "paused",
      "paused since 09:34 · some message text waits for a later read"],
    ["read, text waits", "read", stage(), false, true, "moving", "30 in the last hour · about an hour left"],
    ["downloaded, all there, text waits", "downloaded", stage({ done: 50, total: 50 }), false, true, "done", "caught up"],
    ["downloaded, failing and text waiting", "downloaded", stage(), true, true, "paused", "held up: the last read of your mail failed"],
  ] as const)("%s", (_, which, p, failing, waits, tone, text) => {
    expect(stageStatus(which, p, now, false, failing, waits)).toMatchObject({ tone, text });
  });

  it("counts with digit grouping and hints by stage", () => {
    expect(stageStatus("read", stage({ done: 1234, total: 5678 }), now, false).count).toBe("1,234 of 5,678");
    expect(stageHint("downloaded", progress)).toMatch(/every ten minutes\. 2 had no text left to fetch\.$/);
    expect(stageHint("downloaded", { ...progress, withText: 10 })).toMatch(/every ten minutes\.$/);
    expect(stageHint("summarised", progress)).toContain(" 7 have one. ");
  });
});

describe("reading the mail progress", () => {
  it.each([
    ["the whole answer", progress, true],
    ["withText as text", { ...progress, withText: "3" }, false],
    ["a stage without lastHour", { ...progress, read: { done: 1, total: 2, lastAt: null } }, false],
    ["a lastAt that is a number", { ...progress, summarised: stage({ lastAt: 5 as never }) }, false],
    ["an address that is a number", { ...progress, address: 7 }, false],
    ["done that is not finite", { ...progress, downloaded: stage({ done: Infinity }) }, false],
    ["no measuredAt", { ...progress, measuredAt: undefined }, false],
    ["no waiting, no last attempt or trouble (an older program)", { ...progress, lastAttemptAt: undefined, lastTrouble: undefined }, true],
    ["waiting as text", { ...progress, read: { ...stage(), waiting: "3" } }, false],
    ["a trouble that is a number", { ...progress, lastTrouble: 500 }, false],
    ["no partial read (an older program)", { ...progress, lastPartial: undefined, textWaits: undefined }, true],
    ["a partial read that is a number", { ...progress, lastPartial: 3 }, false],
    ["a list", [progress], false],
  ])("%s", (_, answer, ok) => expect(readProgress(answer) !== null).toBe(ok));

  it.each([
    [true, true],
    ["true", false],
    [1, false],
    [undefined, false],
  ])("waitingForUnlock %j counts as %s", (value, waiting) => {
    expect(readProgress({ ...progress, waitingForUnlock: value })?.waitingForUnlock).toBe(waiting);
  });
});

describe("the failure line", () => {
  const refused = "could not reach imap.example.com's mail server: connection refused";
  it.each([
    ["a clean read", { ...progress, lastTrouble: null }, null],
    ["an empty trouble", { ...progress, lastTrouble: "  " }, null],
    ["a failed read", { ...progress, lastTrouble: refused }, `Ovel could not read your mail 3 minutes ago: ${refused}.`],
    ["a trouble ending its sentence", { ...progress, lastTrouble: "the system keyring did not release it. Unlock this computer." },
      "Ovel could not read your mail 3 minutes ago: the system keyring did not release it. Unlock this computer."],
    ["no time", { ...progress, lastTrouble: refused, lastAttemptAt: null }, `Ovel could not read your mail at an unknown time: ${refused}.`],
    ["the hosted mailbox, which has no address", { ...progress, address: null, lastTrouble: refused }, null],
  ])("%s", (_, p, line) => expect(failureLine(p, now)).toBe(line));
});

// A read that listed the mail but left a body, the flags or the list marks
// for the next one is told as partial: what was read, what waits and why;
// and it is no failure.
describe("the partial line", () => {
  const waits = "some message text could not be downloaded and is tried again on a later read (could not fetch 'x': No busy)";
  it.each([
    ["a clean read", { ...progress }, null],
    ["text waits", { ...progress, lastPartial: waits, textWaits: true }, `Ovel read your mail 3 minutes ago, but ${waits}.`],
    ["the flags were not re-read", { ...progress, lastPartial: "which messages you have opened was not re-read (timed out)." },
      "Ovel read your mail 3 minutes ago, but which messages you have opened was not re-read (timed out)."],
    ["the hosted mailbox, which has no address", { ...progress, address: null, lastPartial: waits }, null],
  ])("%s", (_, p, line) => {
    expect(partialLine(p, now)).toBe(line);
    expect(failureLine(p, now)).toBeNull();
  });

  it("reads textWaits only when exactly true", () => {
    expect(readProgress({ ...progress, lastPartial: waits, textWaits: true })?.textWaits).toBe(true);
    expect(readProgress({ ...progress, lastPartial: waits, textWaits: "yes" })?.textWaits).toBe(false);
  });
});

describe("what runs now", () => {
  const doing = (over: Record<string, unknown> = {}) => ({
    pass: "mail",
    what: "Reading mail",
    subject: "Inbox",
    model: "qwen3:8b",
    step: [3, 40],
    since: ago(12_000),
    ...over,
  });
  const state = (over: Partial<OvelDoing> = {}): OvelDoing => ({ doing: [], running: [], lastModel: null, modelTrouble: null, ...over });

  it("drops malformed items and keeps the rest", () => {
    const read = readDoing({
      doing: [
        doing({ what: 5 }),
        doing({ step: [1] }),
        doing({ step: ["1", 2] }),
        doing({ subject: undefined }),
        "a text",
        doing({ step: null, what: "Kept" }),
      ],
      running: [{ key: "triage", says: "Reading", since: ago(0) }, { key: "brief", since: ago(0) }],
      lastModel: ["qwen3:8b"],
    });
    expect(read?.doing.map((d) => d.what)).toEqual(["Kept"]);
    expect(read?.running.map((r) => r.key)).toEqual(["triage"]);
    expect(read?.lastModel).toBeNull();
    expect(readDoing({ doing: "x", running: null, lastModel: ["m", ago(0)] })).toEqual(state({ lastModel: ["m", ago(0)] }));
    expect(readDoing("busy")).toBeNull();
  });

  it.each([
    ["a mail item", state({ doing: [readDoing({ doing: [doing()] })!.doing[0]] }), "Reading mail · Inbox with qwen3:8b · 12s · 3 of 40"],
    [
      "another pass",
      state({ doing: [{ pass: "triage", what: "Reading", subject: "Lunch", model: null, step: null, since: ago(5000) }] }),
      "Reading “Lunch” · 5s",
    ],
    [
      "no subject, an unreadable start",
      state({ doing: [{ pass: "brief", what: "Writing the brief", subject: null, model: null, step: null, since: "x" }] }),
      "Writing the brief",
    ],
    [
      "a running pass",
      state({ running: [{ key: "summary", says: "Summarising", since: ago(2 * MIN) }] }),
      "Summarising · started 2 min ago",
    ],
    [
      "a running pass, the model a minute ago",
      state({ running: [{ key: "summary", says: "Summarising", since: ago(2 * MIN) }], lastModel: ["qwen3:8b", ago(MIN)] }),
      "Summarising · started 2 min ago · qwen3:8b last answered 60s ago",
    ],
    [
      "a running pass, the model three minutes ago",
      state({ running: [{ key: "summary", says: "Summarising", since: ago(2 * MIN) }], lastModel: ["qwen3:8b", ago(3 * MIN)] }),
      "Summarising · started 2 min ago",
    ],
    ["idle, the model 5 minutes ago", state({ lastModel: ["qwen3:8b", ago(5 * MIN)] }), "Nothing running right now · qwen3:8b last answered 5 min ago"],
    ["idle, the model 61 minutes ago", state({ lastModel: ["qwen3:8b", ago(61 * MIN)] }), "Nothing running right now"],
    ["idle", state(), "Nothing running right now"],
    [
      "idle, the model 39 seconds ago and its server gone since",
      state({ lastModel: ["llama3.1:8b", ago(39_000)], modelTrouble: "Ollama at http://127.0.0.1:11434 is not answering." }),
      "Nothing running right now · llama3.1:8b last answered 39s ago · Ollama at http://127.0.0.1:11434 is not answering",
    ],
    [
      "a running pass while the server is gone",
      state({ running: [{ key: "summary", says: "Summarising", since: ago(2 * MIN) }], modelTrouble: "Ollama at x is not answering." }),
      "Summarising · started 2 min ago · Ollama at x is not answering",
    ],
  ])("%s", (_, d, line) => expect(nowLine(d, now)).toBe(line));

  // What the live region beside the line announces: the same, never a time.
  it.each([
    [
      "a mail step",
      state({ doing: [{ pass: "mail", what: "Reading mail", subject: "Inbox", model: "qwen3:8b", step: [3, 40], since: ago(12_000) }] }),
      "Reading mail · Inbox with qwen3:8b · 3 of 40",
    ],
    [
      "a running pass, the model a minute ago",
      state({ running: [{ key: "summary", says: "Summarising", since: ago(2 * MIN) }], lastModel: ["qwen3:8b", ago(MIN)] }),
      "Summarising",
    ],
    [
      "idle, the model 39 seconds ago and its server gone since",
      state({ lastModel: ["llama3.1:8b", ago(39_000)], modelTrouble: "Ollama at x is not answering." }),
      "Nothing running right now · Ollama at x is not answering",
    ],
  ])("announced without its times: %s", (_, d, line) => {
    expect(nowLine(d, now, false)).toBe(line);
    expect(nowLine(d, new Date(now.getTime() + 47_000), false)).toBe(line);
  });

  it("reads the model server's trouble when it is a sentence", () => {
    expect(readDoing({ modelTrouble: "Ollama at x is not answering." })?.modelTrouble).toBe("Ollama at x is not answering.");
    expect(readDoing({ modelTrouble: 5 })?.modelTrouble).toBeNull();
    expect(readDoing({})?.modelTrouble).toBeNull();
  });

  it.each([
    [89_000, "89s"],
    [90_000, "2 min"],
    [89 * MIN, "89 min"],
    [90 * MIN, "2 h"],
    [-5000, "0s"],
  ])("%d ms → %s", (ms, text) => expect(elapsed(ms)).toBe(text));
});

const facets = (over: Partial<Record<string, [number, number]>> = {}): Facets =>
  readFacets({
    unread: 1,
    unreadWithoutFlags: 4,
    mailboxes: Object.entries({ inbox: [1234, 12], starred: [5, 1], sent: [9, 0], spam: [2, 2], updates: [0, 0], ...over }).map(
      ([id, [total, unread]]) => ({ id, total, unread }),
    ),
  })!;

describe("navigation", () => {
  const shape = (f: Facets | null) =>
    navGroups(f).map((g) => [g.heading ?? "", g.items.map((i) => `${i.label}${i.count ? ` ${i.count}` : ""}`)]);

  it("counts each mailbox as its table says, and shows Gmail only with mail in a tab", () => {
    expect(shape(facets({ updates: [3, 2], social: [1, 0] }))).toEqual([
      ["", ["Inbox 12", "Starred 5", "Sent", "Spam 2", "All mail"]],
      ["Gmail", ["Updates 2", "Social"]],
      ["Ovel sorted", ["People", "Alerts", "Calendar"]],
      ["Show only", ["Unread", "Attachments"]],
    ]);
    expect(shape(facets()).map(([h]) => h)).toEqual(["", "Ovel sorted", "Show only"]);
    expect(shape(null)[0][1]).toEqual(["Inbox", "Starred", "Sent", "Spam", "All mail"]);
  });

  it("says what each figure counts: messages, where the list shows conversations", () => {
    const said = navGroups(facets({ updates: [3, 1] }))
      .flatMap((g) => g.items)
      .filter((i) => i.count)
      .map((i) => [i.label, i.countLabel]);
    expect(said).toEqual([
      ["Inbox", "12 unread messages"],
      ["Starred", "5 messages"],
      ["Spam", "2 messages"],
      ["Updates", "1 unread message"],
    ]);
  });

  it("reads only well-formed facet rows", () => {
    const f = readFacets({ mailboxes: [{ id: "inbox", total: "3", unread: 1 }, { id: "sent", total: 2, unread: 0 }], unreadWithoutFlags: -1 });
    expect(f).toEqual({ mailboxes: [{ id: "sent", total: 2, unread: 0 }], unreadWithoutFlags: 0 });
    expect(readFacets(null)).toBeNull();
  });

  it.each([
    [{ mailbox: "all", toggles: [], query: "" }, {}],
    [{ mailbox: "inbox", toggles: ["unread"], query: "  " }, { mailbox: "inbox", unread: true }],
    [{ mailbox: "spam", toggles: ["attachments", "unread"], query: "invoice" }, { mailbox: "spam", unread: true, attachments: true, query: "invoice" }],
  ] as const)("filter %j", (filters, sent) => expect(pagerFilter({ ...filters, toggles: [...filters.toggles] })).toEqual(sent));
});

describe("the list", () => {
  it("groups consecutive messages by their day heading", () => {
    const at = (y: number, m: number, d: number, h = 9) => new Date(y, m, d, h).toISOString();
    const rows = [
      at(2026, 2, 18),
      at(2026, 2, 18, 0),
      at(2026, 2, 17, 23),
      at(2026, 2, 14),
      at(2026, 2, 10),
      at(2026, 1, 27),
      at(2025, 11, 30),
      "garbled",
      at(2026, 2, 17),
    ].map((received_at, i) => message({ id: `m${i}`, received_at }));
    expect(dayGroups(rows, now).map((g) => [g.heading, g.rows.length])).toEqual([
      ["Today", 2],
      ["Yesterday", 1],
      ["This week", 1],
      ["March", 1],
      ["February", 1],
      ["December 2025", 1],
      ["Undated", 1],
      ["Yesterday", 1],
    ]);
  });

  // Each its own conversation.
  const many = (n: number, over: Partial<MailboxMessage> = {}) =>
    Array.from({ length: n }, (_, i) => message({ id: `m${i}`, thread_id: `t${i}`, ...over }));
  const inputs = (over: Partial<CountInputs> = {}): CountInputs => ({
    loading: false,
    filters: { mailbox: "inbox", toggles: [], query: "" },
    loaded: many(3),
    hasMore: false,
    row: null,
    size: { total: 30, unanalysed: 9 },
    local: true,
    progressAddress: false,
    ...over,
  });

  // Messages of fewer conversations: m0…m{n-1} in `threads` conversations.
  const threaded = (n: number, threads: number) =>
    Array.from({ length: n }, (_, i) => message({ id: `m${i}`, thread_id: `t${i % threads}` }));

  it.each([
    ["loading", inputs({ loading: true }), "Reading…"],
    ["a query matching one conversation", inputs({ filters: { mailbox: "inbox", toggles: [], query: "dinner" }, loaded: threaded(10, 1) }), "10 messages in 1 conversation for “dinner”"],
    [
      "a toggle over fewer conversations, more to load",
      inputs({ filters: { mailbox: "inbox", toggles: ["unread"], query: "" }, loaded: threaded(200, 57), hasMore: true }),
      "200 messages in 57 conversations loaded so far",
    ],
    [
      "a facet row over fewer conversations, more to load",
      inputs({ row: { id: "inbox", total: 1234, unread: 12 }, loaded: threaded(200, 57), hasMore: true }),
      "1,234 messages · 12 unread · 200 shown in 57 conversations",
    ],
    ["every message loaded, in fewer conversations", inputs({ row: { id: "inbox", total: 3, unread: 1 }, loaded: threaded(3, 2) }), "3 messages in 2 conversations · 1 unread"],
    ["a toggle, more to load", inputs({ filters: { mailbox: "inbox", toggles: ["unread"], query: "" }, loaded: many(200), hasMore: true }), "200 loaded so far"],
    ["a toggle, one match", inputs({ filters: { mailbox: "all", toggles: ["attachments"], query: "" }, loaded: many(1) }), "1 match"],
    ["a query", inputs({ filters: { mailbox: "all", toggles: [], query: " invoice " } }), "3 matches for “invoice”"],
    [
      "a facet row, more to load",
      inputs({ row: { id: "inbox", total: 1234, unread: 12 }, loaded: many(200), hasMore: true }),
      "1,234 messages · 12 unread · 200 shown",
    ],
    ["a facet row without unread", inputs({ row: { id: "sent", total: 1, unread: 0 } }), "1 message"],
    ["no facet row, no address", inputs(), "30 messages · 9 not read yet"],
    ["no facet row, an address", inputs({ progressAddress: true }), "30 messages"],
    ["a facet row hides the not-read count", inputs({ row: { id: "inbox", total: 30, unread: 0 } }), "30 messages"],
    ["nothing known but the loaded ones", inputs({ size: null }), "3 messages"],
    [
      "the hosted mailbox counts the loaded messages without analysis",
      inputs({ local: false, size: null, loaded: [...many(2), message({ id: "x", thread_id: "tx", analysis: { intent: "fyi" } })] }),
      "3 messages · 2 not read yet",
    ],
  ])("%s", (_, c, line) => expect(countLine(c)).toBe(line));

  it("shows a conversation once, where its newest loaded message stands, with the marks of any of its messages", () => {
    const rows = [
      message({ id: "c3", thread_id: "stock", is_read: true }),
      message({ id: "x", thread_id: "lunch", is_read: true }),
      message({ id: "c1", thread_id: "stock", is_read: false, has_attachments: true }),
      message({ id: "y", thread_id: "lunch", is_read: true, is_starred: true }),
      message({ id: "solo", thread_id: "solo", is_read: false }),
    ];
    const shown = conversationRows(rows);
    expect(shown.map((r) => [r.id, r.is_read, Boolean(r.is_starred), Boolean(r.has_attachments)])).toEqual([
      ["c3", false, false, true],
      ["x", true, true, false],
      ["solo", false, false, false],
    ]);
    // A message whose marks are its conversation's is the very row, so an unchanged day is not drawn again.
    expect(shown[2]).toBe(rows[4]);
  });

  it("says when the triage pass last failed", () => {
    const row = { key: "triage", says: "", everySeconds: 60, lastRunAt: ago(2 * MIN), lastOutcome: "the model server is down", lastOk: false, unfinishedSince: null, needsAuth: false, needsWindow: false };
    expect(triageNote(row, now)).toBe("Ovel tried 2 minutes ago and could not: the model server is down.");
    expect(triageNote({ ...row, lastRunAt: null }, now)).toBe("Ovel tried at an unknown time and could not: the model server is down.");
    expect(triageNote({ ...row, lastOk: true }, now)).toBeNull();
    expect(triageNote({ ...row, lastOutcome: " " }, now)).toBeNull();
    // A failure from before the mail now here is not the state of the mail.
    expect(triageNote({ ...row, lastOutcome: "no mailbox connected, so Ovel does not know your own address yet", stale: true }, now)).toBeNull();
    expect(triageNote(null, now)).toBeNull();
  });
});

describe("message rows", () => {
  it.each([
    ["the summary", { summary: " Ana sends the invoice ", intent: null }, { text: "Ana sends the invoice", summary: true }],
    ["a blank summary", { summary: "  " }, { text: "Please find", summary: false }],
    ["a placeholder summary", { summary: "(too short to summarise)" }, { text: "Please find", summary: false }],
    ["no analysis", null, { text: "Please find", summary: false }],
  ])("the line shows %s", (_, analysis, line) => expect(messageLine(message({ analysis }))).toEqual(line));

  it("has no line without a summary or a snippet", () => expect(messageLine(message({ snippet: " " }))).toBeNull());

  it.each([
    ["high", ["request", "high"]],
    ["critical", ["request", "critical"]],
    ["medium", ["request"]],
    [null, ["request"]],
  ])("urgency %s is tagged only when urgent", (urgency, tags) => {
    expect(rowTags(message({ analysis: { intent: "request", urgency } }), false).map((t) => t.text)).toEqual(tags);
  });

  it("says not read yet without an analysis, unless the rows are local", () => {
    expect(rowTags(message(), false).map((t) => t.text)).toEqual(["not read yet"]);
    expect(rowTags(message(), true)).toEqual([]);
  });
});

describe("a conversation", () => {
  const thread = [
    message({ id: "a", received_at: ago(3 * MIN), from: { name: "Ada", email: "ADA@example.com" } }),
    message({ id: "b", received_at: ago(9 * MIN), from: { name: "Ana Lima", email: "ana@x.com" } }),
    message({ id: "c", received_at: ago(MIN), from: { name: null, email: "ada@work.example" } }),
    message({ id: "z", thread_id: "other" }),
  ];

  it("puts its messages oldest first and is with the newest sender who is not the founder", () => {
    const messages = threadMessages(thread, "t1");
    expect(messages.map((m) => m.id)).toEqual(["b", "a", "c"]);
    const owners = ["ada@example.com", "ada@work.example"];
    expect(withWhom(messages, owners)?.id).toBe("b");
    expect(withWhom(messages.filter((m) => m.id !== "b"), owners)?.id).toBe("c");
    expect(withWhom([], owners)).toBeNull();
    expect(peopleLine(messages)).toBe("Ana Lima, Ada, ada@work.example · 3 messages");
    expect(peopleLine(messages.slice(0, 1))).toBe("Ana Lima · 1 message");
  });

  it("shows the span the index read from the newest, never the list's messages around it; the loaded ones only without it", () => {
    // The list (the Inbox) holds an older message of Ana's the span does not reach.
    const listed = [
      message({ id: "first", received_at: ago(90 * MIN), thread_count: 4 }),
      message({ id: "answer", received_at: ago(MIN), thread_count: 4 }),
    ];
    const span = [
      message({ id: "answer", received_at: ago(MIN), thread_count: 4 }),
      message({ id: "reply", received_at: ago(5 * MIN), from: { name: null, email: "ada@example.com" }, thread_count: 4 }),
    ];
    const ids = (s: { messages: { id: string }[] }) => s.messages.map((m) => m.id);
    const read = shownConversation(listed, { messages: span, total: 4, answered: true }, true);
    expect([ids(read), read.total, read.reading]).toEqual([["reply", "answer"], 4, false]);
    const waiting = shownConversation(listed, { messages: [], total: null, answered: false }, true);
    expect([waiting.total, waiting.reading]).toEqual([4, true]);
    const failed = shownConversation(listed, { messages: [], total: null, answered: true }, true);
    expect([ids(failed), failed.total, failed.reading]).toEqual([["first", "answer"], 4, false]);
    // The hosted mailbox: its loaded messages, counted as they are.
    const hosted = shownConversation(listed, { messages: [], total: null, answered: false }, false);
    expect([ids(hosted), hosted.total, hosted.reading]).toEqual([["first", "answer"], 2, false]);
  });

  it("says how many it shows of how many, and how many earlier ones the next read brings", () => {
    const messages = threadMessages(thread, "t1");
    expect(peopleLine(messages, 500)).toBe("Ana Lima, Ada, ada@work.example · 3 of 500 messages");
    expect(peopleLine(messages, 3)).toBe("Ana Lima, Ada, ada@work.example · 3 messages");
    expect(peopleLine(messages, 1200).endsWith("· 3 of 1,200 messages")).toBe(true);
    expect([earlierCount(50, 500, 50), earlierCount(450, 480, 50), earlierCount(50, 50, 50)]).toEqual([50, 30, 50]);
  });

  it.each([
    ["", "Ovel no longer keeps this message. The rest of it stays."],
    ["whenever", "Ovel no longer keeps this message — its text was removed earlier. The rest of it stays."],
    [new Date(2026, 1, 2, 12).toISOString(), "Ovel no longer keeps this message — its text was removed on 2 Feb. The rest of it stays."],
  ])("a message purged at %j", (at, line) => expect(purgedLine(at, now)).toBe(line));

  it.each([
    [["text", "loading", "text"], null],
    [["text", "purged", "text"], "1 of these 3 messages is showing only its opening words. Bodies are fetched"],
    [["error", "absent", "text"], "2 of these 3 messages are showing only its opening words. Bodies are fetched"],
    [["absent", "purged"], "Ovel has the headers for this conversation but not the text yet. Bodies are fetched"],
    // An encrypted letter has no text to come.
    [["encrypted"], null],
    [["encrypted", "absent"], "1 of these 2 messages is showing only its opening words. Bodies are fetched"],
  ])("bodies %j", (kinds, note) => {
    const views = kinds.map((kind) =>
      kind === "text"
        ? { kind, text: "x" }
        : kind === "error"
          ? { kind, error: "x" }
          : kind === "purged"
            ? { kind, at: "" }
            : kind === "encrypted"
              ? { kind: "absent", state: "encrypted" }
              : { kind, state: "" },
    ) as Parameters<typeof missingTextNote>[0];
    const got = missingTextNote(views);
    if (note === null) expect(got).toBeNull();
    else expect(got?.startsWith(note)).toBe(true);
  });
});
