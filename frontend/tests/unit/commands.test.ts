// Each wrapper sends exactly its command and keys, with the defaults, the
// always-null keys and the left-out keys the program expects. The fake
// shell also checks every call against the program's command table.
import { describe, expect, it } from "vitest";
import * as c from "../../src/ipc/commands";
import { FakeShell } from "./fakeShell";

const channelArg = { channel: expect.any(Number) };
const f = { mailbox: "INBOX" };
const last = { id: "m200", received_at: "2025-03-01T09:00:00.000Z" };

const cases: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
  ["index statistics", () => c.indexStats(), "index_stats", {}],
  ["recent conversations by default", () => c.recentConversations(), "index_chains", { limit: 100 }],
  ["sync the index", () => c.syncIndex(true), "index_sync", { full: true, onEvent: channelArg }],
  ["summarise", () => c.summarise({ route: "local", limit: 5 }), "index_summarise", { route: "local", limit: 5, onEvent: channelArg }],
  ["forget all", () => c.forget("all"), "index_forget", { scope: "all", id: null }],
  ["memory read", () => c.memoryRead("people/ada"), "memory_read", { path: "people/ada" }],
  ["gap answer", () => c.gapAnswer("g1", "people", "people/ada", "Ada runs ops"), "gap_answer",
    { gapId: "g1", namespace: "people", path: "people/ada", summary: "Ada runs ops", detail: null }],
  ["imap without a server", () => c.mailConnectImap("a@b.c", "pw"), "mail_connect_imap", { address: "a@b.c", appPassword: "pw" }],
  ["imap with a server", () => c.mailConnectImap("a@b.c", "pw", { host: "imap.b.c", port: 993 }), "mail_connect_imap",
    { address: "a@b.c", appPassword: "pw", server: { host: "imap.b.c", port: 993 } }],
  ["remove a mail account", () => c.mailAccountRemove("acc", true), "mail_account_remove", { id: "acc", deleteMessages: true }],
  ["local mail sync", () => c.mailSyncLocal(), "mail_sync_local", { onEvent: channelArg }],
  ["ledger list by default", () => c.ledgerList("acct"), "ledger_list", { account: "acct", includeSettled: false, limit: 200 }],
  ["ledger page by default", () => c.ledgerPage("acct", "theirs"), "ledger_page", { account: "acct", view: "theirs", offset: 0, limit: 50 }],
  ["guard window", () => c.ledgerGuardWindow("acct"), "ledger_guard_window", { account: "acct", days: null }],
  ["ledger rule", () => c.ledgerRule("o1", "done"), "ledger_rule", { id: "o1", verdict: "done", note: null }],
  ["ledger evidence by default", () => c.ledgerEvidence("o1"), "ledger_evidence", { id: "o1", limit: 200 }],
  ["triage by default", () => c.triageNow({}), "index_triage", { limit: 15, modelName: null, onEvent: channelArg }],
  ["triage with a model", () => c.triageNow({ limit: 3, modelName: "qwen3" }), "index_triage", { limit: 3, modelName: "qwen3", onEvent: channelArg }],
  ["filing choice", () => c.setFilingChoice("invoice", "hide"), "set_filing_choice", { kind: "invoice", choice: "hide" }],
  ["prepared edit", () => c.preparedEdit("o1", "Re: x", "Body"), "prepared_edit", { id: "o1", subject: "Re: x", body: "Body" }],
  ["notification prefs without a focus", () => c.notifySetPrefs(false), "notify_set_prefs", { enabled: false, focus: null }],
  ["message body", () => c.email("m1"), "email", { id: "m1" }],
  ["brief", () => c.brief(), "brief", {}],
  ["first mailbox page", () => c.indexMailbox(f), "index_mailbox", { limit: 200, filter: f }],
  ["first mailbox page unfiltered", () => c.indexMailbox(null), "index_mailbox", { limit: 200, filter: null }],
  ["further mailbox page", () => c.indexMailbox(f, last), "index_mailbox",
    { limit: 200, beforeAt: last.received_at, beforeId: last.id, filter: f }],
  ["mailbox size", () => c.indexMailboxSize(), "index_mailbox_size", {}],
  ["pass status", () => c.passStatus(), "pass_status", {}],
];

describe("command wrappers", () => {
  it.each(cases)("%s", async (_, run, cmd, args) => {
    const shell = new FakeShell().otherwise(null);
    await run();
    expect(shell.calls).toHaveLength(1);
    expect(shell.calls[0].cmd).toBe(cmd);
    // Exactly these keys, as they travel.
    expect(shell.calls[0].args).toStrictEqual(args);
  });

  it("carries the caller's handler on the sync channel", async () => {
    const shell = new FakeShell();
    const seen: unknown[] = [];
    const done = c.syncIndex(false, (e) => seen.push(e));
    const call = await shell.next("index_sync");
    call.send("onEvent", { kind: "page" });
    call.ok({ inserted: 1 });
    await expect(done).resolves.toEqual({ inserted: 1 });
    expect(seen).toEqual([{ kind: "page" }]);
  });
});

describe("the other wrappers", () => {
  // Their names and keys are checked against the program's table by the fake shell.
  const others: Array<[string, () => Promise<unknown>]> = [
    ["memory_list", () => c.memoryList()],
    ["memory_forget", () => c.memoryForget("m1")],
    ["gaps_open", () => c.gapsOpen()],
    ["gap_count", () => c.gapCount()],
    ["gap_dismiss", () => c.gapDismiss("g1")],
    ["gaps_generate", () => c.gapsGenerate()],
    ["mail_accounts", () => c.mailAccounts()],
    ["mail_connect_graph", () => c.mailConnectGraph()],
    ["ledger_counts", () => c.ledgerCounts("acct")],
    ["undo_ovel_filing", () => c.undoOvelFiling("t1")],
    ["ledger_tally", () => c.ledgerTally("acct")],
    ["obligation_to_task", () => c.obligationToTask("o1")],
    ["filing_kinds", () => c.filingKinds("acct")],
    ["prepared_list", () => c.preparedList()],
    ["prepared_dismiss", () => c.preparedDismiss("o1")],
    ["notify_prefs", () => c.notifyPrefs()],
    ["notify_history", () => c.notifyHistory()],
    ["notify_test", () => c.notifyTest()],
    ["index_mailbox_facets", () => c.indexMailboxFacets()],
  ];
  it.each(others)("%s", async (cmd, run) => {
    const shell = new FakeShell().otherwise(null);
    await run();
    expect(shell.calls.map((x) => x.cmd)).toEqual([cmd]);
  });
});

describe("ledger view counts", () => {
  const counts = { suggestedMine: 4, suggestedTheirs: 2, suggested: 9, decided: 1 };
  it.each([
    ["mine", 4],
    ["theirs", 2],
    ["all", 9],
    ["decided", 1],
  ] as const)("%s", (view, n) => {
    expect(c.ledgerViewCount(counts, view)).toBe(n);
    expect(c.ledgerViewCount(null, view)).toBe(0);
    expect(c.ledgerViewCount({}, view)).toBe(0);
  });
});
