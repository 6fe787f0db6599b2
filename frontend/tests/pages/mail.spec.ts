// The mail page on the stand-in back end: navigation, the list by day with
// its counts and notes, message rows, conversations, a conversation asked
// for by a notice, and what Ovel has done and is doing.
import { expect, test } from "./fixtures";
import {
  ADA,
  ago,
  answerBodies,
  countLine,
  facets,
  filtersSent,
  forgetFrameRefusals,
  HOUR,
  IDLE,
  list,
  mailNav,
  mailWorld,
  MIN,
  NOW,
  openMail,
  progress,
  rail,
  row,
  rows,
} from "./mailWorld";
import { NOTICE_EVENT, PASS_RAN_EVENT, postsArrived, SIGNED_IN, SYNCED_EVENT } from "./sessions";

const DAY = 24 * HOUR;

test("the mailboxes with their counts, Gmail only with mail in a tab, and a select in a narrow window", async ({ page, app, shell }) => {
  mailWorld(shell, {
    rows: rows(3),
    facets: facets({ inbox: [5000, 1234], starred: [5, 1], sent: [9, 0], spam: [2, 2], updates: [3, 2], people: [4, 1] }),
  });
  await openMail(page, app.url, shell);
  const groups = mailNav(page).locator(".navlist-group");
  await expect(groups.nth(0).getByRole("button")).toHaveText(["Inbox1,234", "Starred5", "Sent", "Spam2", "All mail"]);
  await expect(mailNav(page).locator(".navlist-heading")).toHaveText(["Gmail", "Ovel sorted", "Show only"]);
  await expect(groups.nth(1).getByRole("button")).toHaveText(["Updates2"]);
  await expect(groups.nth(2).getByRole("button")).toHaveText(["People1", "Alerts", "Calendar"]);
  await expect(groups.nth(3).getByRole("button")).toHaveText(["Unread", "Attachments"]);
  await expect(page.locator(".mail-title")).toHaveText("Inbox");
  expect(filtersSent(shell)[0]).toBe('{"mailbox":"inbox"}');

  await mailNav(page).getByRole("button", { name: "Starred" }).click();
  await expect(page.locator(".mail-title")).toHaveText("Starred");
  await mailNav(page).getByRole("button", { name: "Unread", exact: true }).click();
  await expect(mailNav(page).getByRole("button", { name: "Unread", exact: true })).toHaveAttribute("aria-pressed", "true");
  await expect.poll(() => filtersSent(shell).at(-1)).toBe('{"mailbox":"starred","unread":true}');
  await mailNav(page).getByRole("button", { name: "Unread", exact: true }).click();
  await expect.poll(() => filtersSent(shell).at(-1)).toBe('{"mailbox":"starred"}');

  // No Gmail tab holds mail any more.
  shell.on("index_mailbox_facets", facets({ inbox: [5000, 1234] }));
  shell.emit(SYNCED_EVENT, null);
  await expect(mailNav(page).locator(".navlist-heading")).toHaveText(["Ovel sorted", "Show only"]);

  await page.setViewportSize({ width: 900, height: 800 });
  await expect(mailNav(page)).toHaveCount(0);
  await page.getByRole("button", { name: "Mailbox" }).click();
  await expect(page.getByRole("option")).toHaveText(["Inbox", "Starred", "Sent", "Spam", "All mail", "People", "Alerts", "Calendar"]);
  await page.getByRole("option", { name: "Sent" }).click();
  await expect(page.locator(".mail-title")).toHaveText("Sent");
  await expect.poll(() => filtersSent(shell).at(-1)).toBe('{"mailbox":"sent"}');
});

test("the list by day, its count line, further pages and the end of it", async ({ page, app, shell }) => {
  const first = [
    row("today1", { received_at: ago(HOUR) }),
    row("today2", { received_at: ago(2 * HOUR) }),
    row("yesterday", { received_at: ago(DAY) }),
    row("week", { received_at: ago(4 * DAY) }),
    ...rows(195, "feb", 30 * DAY),
    row("old", { received_at: "2025-12-01T09:00:00Z" }),
  ];
  mailWorld(shell, { facets: facets({ inbox: [1234, 12] }) });
  shell.on("index_mailbox", (c) => {
    if (c.args.beforeId === "old") c.ok([row("older1", { received_at: "2025-11-01T09:00:00Z" })]);
    else if (!c.args.beforeId) c.ok(first);
  });
  await openMail(page, app.url, shell);
  await expect(list(page).locator(".mday-head")).toHaveText(["Today", "Yesterday", "This week", "February", "December 2025"]);
  await expect(list(page).locator(".mday").first().locator(".mrow")).toHaveCount(2);
  await expect(countLine(page)).toHaveText("1,234 messages · 12 unread · 200 shown");
  await expect(page.locator(".mail-end")).toHaveCount(0);

  await page.getByRole("button", { name: "Older mail" }).click();
  const further = shell.callsOf("index_mailbox").find((c) => c.args.beforeId === "old")!;
  expect(further.args).toEqual({ limit: 200, beforeAt: "2025-12-01T09:00:00Z", beforeId: "old", filter: { mailbox: "inbox" } });
  await expect(list(page).locator(".mday-head").last()).toHaveText("November 2025");
  await expect(countLine(page)).toHaveText("1,234 messages · 12 unread");
  await expect(page.getByRole("button", { name: "Older mail" })).toHaveCount(0);
  await expect(page.locator(".mail-end")).toHaveText("That’s everything Ovel has.");
});

test("searching, the notes above the list, and what an empty list says", async ({ page, app, shell }) => {
  mailWorld(shell, {
    facets: facets({ inbox: [3, 1], spam: [1, 1] }, 4),
    passes: [{ key: "triage", says: "Reading", everySeconds: 60, lastRunAt: ago(2 * MIN), lastOutcome: "the model server did not answer", lastOk: false, unfinishedSince: null, needsAuth: false, needsWindow: false }],
  });
  shell.on("index_mailbox", (c) => {
    const f = c.args.filter as Record<string, unknown>;
    if (f.query === "invoice") c.ok(rows(3, "inv"));
    else if (f.query === "nothing") c.ok([]);
    else if (f.mailbox === "spam") c.ok([row("spam1", { thread_id: "ts" })]);
    else if (f.mailbox === "inbox" && f.unread) c.ok(rows(1, "u"));
    else if (f.mailbox === "forums") c.ok([]);
    else c.ok(rows(3));
  });
  await openMail(page, app.url, shell);
  const notes = page.locator(".mail-note");
  await expect(notes).toHaveText(["Ovel tried 2 minutes ago and could not: the model server did not answer."]);

  const search = page.getByRole("searchbox", { name: "Search every message on this machine" });
  await expect(search).toHaveAttribute("placeholder", "Search inbox");
  await search.fill("invoice");
  await page.getByRole("button", { name: "Search", exact: true }).click();
  await expect(countLine(page)).toHaveText("3 matches for “invoice”");
  await expect(page.locator(".mail-end")).toHaveText("That’s everything that matches.");
  await search.fill("nothing");
  await search.press("Enter");
  await expect(page.locator(".notice-lead")).toHaveText("Nothing here matches that.");
  await page.getByRole("button", { name: "Clear" }).click();
  await expect(countLine(page)).toHaveText("3 messages · 1 unread");

  await mailNav(page).getByRole("button", { name: "Unread", exact: true }).click();
  await expect(countLine(page)).toHaveText("1 match");
  await expect(notes.first()).toHaveText(
    "4 of the unread may not be: their read flag has not been checked since they arrived. Ovel is re-reading the flags from the mailbox, newest first.",
  );
  await mailNav(page).getByRole("button", { name: "Unread", exact: true }).click();

  // In Spam the rows do not open.
  await mailNav(page).getByRole("button", { name: /^Spam/ }).click();
  await expect(notes.first()).toHaveText("Ovel keeps only the sender, subject and date of spam — never a word of the message — and never reads it.");
  await expect(list(page).locator(".mrow")).toHaveCount(1);
  await expect(list(page).locator(".mlist").getByRole("button")).toHaveCount(0);

  // A mailbox with nothing in it while the index holds mail: an empty local list.
  shell.on("index_mailbox_facets", facets({ inbox: [3, 1], forums: [2, 0] }));
  shell.emit(SYNCED_EVENT, null);
  await mailNav(page).getByRole("button", { name: "Forums" }).click();
  await expect(page.locator(".notice-lead")).toHaveText("Nothing in Forums.");
  await expect(page.locator(".mail-title")).toHaveText("Forums");
});

test("a message row: who, what, its line, its tags and its marks", async ({ page, app, shell }) => {
  const listed = [
    row("a", { thread_id: "t1", from: { name: null, email: "bot@example.com" }, subject: "  ", is_read: false, is_starred: true, has_attachments: true, analysis: { intent: "request", needs_reply: true, summary: "Ana sends the invoice", urgency: "high" } }),
    // Its conversation has four messages in the index, the others in other mailboxes.
    row("b", { thread_id: "t3", thread_count: 4, analysis: { intent: "fyi", needs_reply: false, summary: "  ", urgency: "medium" } }),
    row("c", { thread_id: "t4", analysis: { intent: null, needs_reply: false, summary: "(too short)", urgency: "critical" } }),
    row("d", { thread_id: "t2" }),
    row("a2", { thread_id: "t1" }),
    row("a3", { thread_id: "t1" }),
  ];
  mailWorld(shell, { rows: listed, progress: progress({ address: null }), facets: facets({ inbox: [4, 1] }) });
  await openMail(page, app.url, shell);
  const r = (id: string) => list(page).locator(".mrow").nth(["a", "b", "c", "d"].indexOf(id));
  await expect(r("a")).toHaveAttribute("data-unread", "true");
  await expect(r("a").locator(".mrow-from")).toHaveText("bot@example.com");
  await expect(r("a").locator(".mrow-subject.is-missing")).toHaveText("No subject");
  await expect(r("a").locator(".mrow-count")).toHaveAttribute("title", "3 messages in this conversation");
  await expect(r("b").locator(".mrow-count")).toHaveText("4");
  await expect(r("a").getByLabel("Starred")).toHaveAttribute("title", "You starred this");
  await expect(r("a").locator(".mrow-clip")).toHaveAttribute("title", "Has an attachment");
  await expect(r("a").getByRole("button")).toHaveAccessibleName(/ Starred Has an attachment /);
  await expect(r("b").getByRole("button")).not.toHaveAccessibleName(/attachment/);
  await expect(r("a").locator(".mrow-line.is-summary")).toHaveText("Ana sends the invoice");
  await expect(r("a").locator(".mrow-tag")).toHaveText(["request", "high"]);
  await expect(r("a").locator(".mrow-age")).toHaveText("09:00");
  await expect(r("a").locator(".mrow-age")).toHaveAttribute("title", "Wed 18 Mar, 09:00");
  // A blank or placeholder summary gives way to the snippet; only high and critical are urgent.
  await expect(r("b").locator(".mrow-line")).toHaveText("Snippet of b");
  await expect(r("b").locator(".mrow-line")).not.toHaveClass(/is-summary/);
  await expect(r("b").locator(".mrow-tag")).toHaveText(["fyi"]);
  await expect(r("c").locator(".mrow-line")).toHaveText("Snippet of c");
  await expect(r("c").locator(".mrow-tag")).toHaveText(["critical"]);
  await expect(r("d").locator(".mrow-count")).toHaveCount(0);
  await expect(r("d").locator(".mrow-tag")).toHaveText(["not read yet"]);
  await expect(countLine(page)).toHaveText("4 messages · 1 unread");

  // While a mailbox of this computer is connected, the rows are local: no "not read yet".
  shell.on("mail_progress", progress());
  shell.emit(PASS_RAN_EVENT, null);
  await expect(r("d").locator(".mrow-tag")).toHaveCount(0);
});

test("a conversation opens in place, oldest first, and closes by Escape, the back button, a mailbox, a search or when its messages are gone", async ({ page, app, shell, problems }) => {
  const thread = [
    row("t1-new", { thread_id: "t1", received_at: ago(HOUR), from: ADA, subject: "Re: Invoice", is_read: false }),
    row("other", { thread_id: "t2", received_at: ago(2 * HOUR), subject: "Lunch" }),
    row("t1-mid", { thread_id: "t1", received_at: ago(3 * HOUR), subject: "Re: Invoice", analysis: { intent: "request", needs_reply: true, summary: null, urgency: "high" }, has_attachments: true }),
    row("t1-old", { thread_id: "t1", received_at: ago(DAY), subject: "Invoice" }),
    row("t1-gone", { thread_id: "t1", received_at: ago(2 * DAY), subject: "Invoice" }),
  ];
  mailWorld(shell, { rows: thread });
  answerBodies(shell, {
    "t1-new": { from: { ...ADA, contact_id: null }, body_text: "Paid.\nThanks", body_html: null },
    "t1-mid": { body_text: "", body_state: "purged", body_purged_at: "last spring" },
    "t1-old": "the index is being rebuilt",
    "t1-gone": { body_text: null, body_state: "not_found" },
  });
  await openMail(page, app.url, shell);
  const convo = page.locator(".conversation");
  const open = () => list(page).locator(".mrow").first().getByRole("button").click();

  await open();
  await expect(convo).toBeVisible();
  await expect(list(page).locator(".mlist")).toHaveCount(0);
  await expect(convo.getByRole("button", { name: "← Inbox" })).toBeVisible();
  await expect(convo.locator(".conversation-subject")).toHaveText("Re: Invoice");
  await expect(convo.locator(".conversation-people")).toHaveText("Ana Lima, Ada Lovelace · 4 messages");
  await expect(convo.locator(".turn")).toHaveCount(4);
  expect(await convo.locator(".turn").evaluateAll((els) => els.map((e) => e.getAttribute("data-message")))).toEqual([
    "t1-gone",
    "t1-old",
    "t1-mid",
    "t1-new",
  ]);
  const turns = convo.locator(".turn");
  await expect(turns.locator(".turn-head")).toHaveText([
    "Ana Limaana@example.comMon 16 Mar, 10:00",
    "Ana Limaana@example.comTue 17 Mar, 10:00",
    "Ana Limaana@example.comWed 18 Mar, 07:00",
    "Ada Lovelaceada@example.comWed 18 Mar, 09:00",
  ]);
  await expect(turns.nth(0).locator(".turn-note")).toHaveText("Ovel never stored the text of this message.");
  await expect(turns.nth(1).locator(".turn-note")).toHaveText("the index is being rebuilt");
  await expect(turns.nth(2).locator(".turn-note")).toHaveText("Ovel no longer keeps this message — its text was removed earlier. The rest of it stays.");
  await expect(turns.nth(2).locator(".turn-fact")).toHaveText(["wants a reply", "request", "high", "has an attachment"]);
  await expect(turns.nth(2).locator(".turn-fact.is-owed")).toHaveText(["wants a reply", "high"]);
  await expect(turns.nth(3).locator(".turn-text")).toHaveText("Paid.\nThanks");
  await expect(turns.nth(3).locator(".turn-fact")).toHaveText(["unread"]);
  await expect(convo.locator(".conversation-note")).toHaveText(
    "3 of these 4 messages are showing only its opening words. Bodies are fetched a few hundred at a time, so a mailbox connected recently is still filling in. Older messages in a long conversation may not be loaded either — so you may be seeing only its recent end.",
  );
  // The founder wrote last: the conversation is with Ana.
  await expect(page.getByRole("complementary", { name: "Who this is" }).getByRole("complementary", { name: "About Ana Lima" })).toBeVisible();

  const rowsShown = list(page).locator(".mlist");
  await page.keyboard.press("Escape");
  await expect(rowsShown).toBeVisible();
  await open();
  await convo.getByRole("button", { name: "← Inbox" }).click();
  await expect(rowsShown).toBeVisible();
  await open();
  await mailNav(page).getByRole("button", { name: "All mail" }).click();
  await expect(rowsShown).toBeVisible();
  await open();
  await page.getByRole("searchbox").fill("invoice");
  await page.getByRole("searchbox").press("Enter");
  await expect(rowsShown).toBeVisible();
  await expect.poll(() => filtersSent(shell).at(-1)).toBe('{"query":"invoice"}');
  await page.getByRole("button", { name: "Clear" }).click();

  // Its messages leave the list (archived elsewhere) but not the index: it stays.
  await open();
  await expect(convo).toBeVisible();
  const rest = thread.filter((m) => m.thread_id !== "t1");
  shell.on("index_mailbox", (c) => c.ok((c.args.filter as { threadId?: string }).threadId === "t1" ? thread.filter((m) => m.thread_id === "t1") : rest));
  const reads = shell.callsOf("index_mailbox").length;
  shell.emit(SYNCED_EVENT, null);
  await expect.poll(() => shell.callsOf("index_mailbox").slice(reads).map((c) => JSON.stringify(c.args.filter))).toContain('{"threadId":"t1"}');
  await postsArrived(page, shell);
  await expect(convo.locator(".turn")).toHaveCount(4);
  // Gone from the index: it closes by itself.
  shell.on("index_mailbox", rest);
  shell.emit(SYNCED_EVENT, null);
  await expect(convo).toHaveCount(0);
  await expect(list(page).locator(".mrow")).toHaveCount(1);
  forgetFrameRefusals(problems);
});

test("a conversation is one row and opens whole, the founder's reply from Sent included; a mailbox chosen turns the toggles off", async ({ page, app, shell, problems }) => {
  // The index counts the conversation in every mailbox: three, the founder's reply in Sent among them.
  const stock = { thread_id: "stock", thread_count: 3 };
  const theirs = row("stock-1", { ...stock, received_at: ago(3 * HOUR), subject: "Stock report export is broken" });
  const reply = "Re: Stock report export is broken";
  const mine = row("stock-2", { ...stock, received_at: ago(2 * HOUR), from: ADA, subject: reply });
  const answer = row("stock-3", { ...stock, received_at: ago(HOUR), subject: reply, is_read: false });
  const lunch = row("lunch", { received_at: ago(90 * MIN), subject: "Lunch", has_attachments: true });
  mailWorld(shell, { identity: { account: "acc-1", mailAccount: "acc-1", ownerEmails: [ADA.email], mailbox: null } });
  shell.on("index_mailbox", (c) => {
    const f = c.args.filter as Record<string, unknown>;
    if (f.threadId === "stock") c.ok([answer, mine, theirs]);
    else if (f.attachments) c.ok([lunch]);
    else c.ok([answer, lunch, theirs]);
  });
  answerBodies(shell, {});
  await openMail(page, app.url, shell);
  const rowsShown = list(page).locator(".mrow");
  await expect(rowsShown.locator(".mrow-subject")).toHaveText(["Re: Stock report export is broken", "Lunch"]);
  // The row counts the whole conversation, as it opens, not the two of it in the inbox.
  await expect(rowsShown.first().locator(".mrow-count")).toHaveText("3");
  await expect(rowsShown.first()).toHaveAttribute("data-unread", "true");

  await rowsShown.first().getByRole("button").click();
  const convo = page.locator(".conversation");
  await expect(convo.locator(".turn")).toHaveCount(3);
  expect(await convo.locator(".turn").evaluateAll((els) => els.map((e) => e.getAttribute("data-message")))).toEqual([
    "stock-1",
    "stock-2",
    "stock-3",
  ]);
  await expect(convo.locator(".conversation-people")).toHaveText("Ana Lima, Ada Lovelace · 3 messages");
  expect(filtersSent(shell)).toContain('{"threadId":"stock"}');
  await page.keyboard.press("Escape");

  const attachments = mailNav(page).getByRole("button", { name: "Attachments" });
  await attachments.click();
  await expect(attachments).toHaveAttribute("aria-pressed", "true");
  await expect(rowsShown.locator(".mrow-subject")).toHaveText(["Lunch"]);
  await mailNav(page).getByRole("button", { name: /^Inbox/ }).click();
  await expect(attachments).toHaveAttribute("aria-pressed", "false");
  await expect.poll(() => filtersSent(shell).at(-1)).toBe('{"mailbox":"inbox"}');
  await expect(rowsShown).toHaveCount(2);
  forgetFrameRefusals(problems);
});

test("a conversation's summary, its deletion from this computer, and Escape while the dialog is open", async ({ page, app, shell, problems }) => {
  const thread = [row("only", { thread_id: "t1" })];
  mailWorld(shell, { rows: thread });
  answerBodies(shell, {});
  shell.on("index_chain_of", (c) =>
    c.ok(c.args.messageId === "only" ? { id: "acc-1|k1", title: null, summary: "Ana asks for payment by Friday.", summaryModel: null, messageCount: 1, pendingMessages: 2 } : null),
  );
  await openMail(page, app.url, shell);
  await list(page).locator(".mrow").getByRole("button").click();
  const box = page.getByRole("region", { name: "What Ovel understood" });
  await expect(box.locator(".understood-text")).toHaveText("Ana asks for payment by Friday.");
  await expect(box.locator(".understood-pending")).toHaveText("2 newer messages not in this summary");
  await expect(box.locator(".understood-foot span")).toHaveText("Ovel reads this as one conversation of 1 message.");
  expect(shell.callsOf("index_chain_of").map((c) => c.args)).toEqual([{ messageId: "only" }]);

  await box.getByRole("button", { name: "Delete it from this computer" }).click();
  const dialog = page.getByRole("dialog", { name: "Delete this conversation from this computer?" });
  await expect(dialog.locator("p")).toHaveText([
    "“(no subject)”: 1 message and Ovel’s summary of them.",
    // The page runs local-only: no Ovel server keeps a copy to read again.
    "Mail your mailboxes still hold can be read into this computer again. Anything they no longer hold exists nowhere else, and this deletes it permanently.",
  ]);
  // Escape is the dialog's: the conversation stays.
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
  await expect(page.locator(".conversation")).toBeVisible();

  await box.getByRole("button", { name: "Delete it from this computer" }).click();
  shell.on("index_forget", (c) => c.err("the index is locked by a pass"));
  await dialog.getByRole("button", { name: "Delete it" }).click();
  await expect(box.locator(".understood-error")).toHaveText("the index is locked by a pass");
  await expect(dialog).toBeVisible();
  await dialog.getByRole("button", { name: "Keep it" }).click();
  await expect(dialog).toHaveCount(0);

  const reads = shell.callsOf("index_mailbox").length;
  shell.on("index_forget", 1);
  await box.getByRole("button", { name: "Delete it from this computer" }).click();
  await dialog.getByRole("button", { name: "Delete it" }).click();
  await expect(page.locator(".conversation")).toHaveCount(0);
  expect(shell.callsOf("index_forget").map((c) => c.args)).toEqual([
    { scope: "chain", id: "acc-1|k1" },
    { scope: "chain", id: "acc-1|k1" },
  ]);
  await expect.poll(() => shell.callsOf("index_mailbox").length).toBeGreaterThan(reads);
  forgetFrameRefusals(problems);
});

test("the sender panel: the contact book's answer, Ovel's reads and the rest of their mail", async ({ page, app, shell, problems }) => {
  const ben = { name: "Ben Okafor", email: "Ben@Example.com" };
  const listed = [
    row("b3", { thread_id: "tb", from: ben, received_at: ago(HOUR), analysis: { intent: null, needs_reply: false, summary: "Ben confirms the date.", urgency: null } }),
    row("b2", { thread_id: "tb", from: ADA, received_at: ago(2 * HOUR), analysis: { intent: null, needs_reply: false, summary: "(too short)", urgency: null } }),
    row("b1", { thread_id: "tb", from: ben, received_at: ago(3 * HOUR), analysis: { intent: null, needs_reply: false, summary: "Ben proposes a call.", urgency: null } }),
    ...Array.from({ length: 7 }, (_, i) => row(`x${i}`, { from: { name: "Ben", email: "ben@example.com" }, received_at: ago((10 + i) * DAY), subject: i === 0 ? " " : `Earlier ${i}` })),
    row("solo", { thread_id: "ts", from: { name: null, email: "new@example.com" } }),
  ];
  mailWorld(shell, { rows: listed });
  answerBodies(shell, {
    b3: { from: { ...ben, contact_id: "ct-ben" } },
    solo: { from: { name: null, email: "new@example.com", contact_id: null } },
  });
  shell.on("contact", (c) => c.err({ kind: "NotSignedIn", message: "Sign in to Ovel first." }));
  await openMail(page, app.url, shell);
  await list(page).locator(".mrow").first().getByRole("button").click();
  const panel = page.getByRole("complementary", { name: "About Ben Okafor" });
  await expect(panel.locator(".sender-address")).toHaveText("Ben@Example.com");
  await expect(panel.locator(".sender-lookup")).toHaveText(
    "Ovel's contact book lives in an Ovel account, which this install does not have. What is known about them here is the mail on this machine, below.",
  );
  await expect(panel.locator(".sender-head").first()).toHaveText("Ovel’s reads");
  await expect(panel.locator(".sender-read")).toHaveText(["Ben · 18 MarBen proposes a call.", "Ben · 18 MarBen confirms the date."]);
  await expect(panel.locator(".sender-head").filter({ hasText: "Recent mail" })).toHaveText("Recent mail9");
  await expect(panel.locator(".sender-recent li")).toHaveText([
    "No subject8 Mar",
    "Earlier 17 Mar",
    "Earlier 26 Mar",
    "Earlier 35 Mar",
    "Earlier 44 Mar",
    "Earlier 53 Mar",
  ]);
  await expect(panel.locator(".sender-later")).toHaveText(
    "A note you can write for Ovel to use when reading their mail is not here yet — the analyzer does not read one today, so a box that saved it would change nothing.",
  );

  // Known to the contact book.
  shell.on("contact", (c) =>
    c.ok({ id: c.args.id, name: "Benjamin Okafor", role: "Partner", company: "Okafor & Co", headline: "Backs early teams", tags: ["investor", "lagos"], notes: "  Met at the summit. ", linkedin_url: "https://www.linkedin.com/in/ben", stats: { email_count: 9 } }),
  );
  shell.on("open_external", null);
  await page.keyboard.press("Escape");
  await list(page).locator(".mrow").first().getByRole("button").click();
  const known = page.getByRole("complementary", { name: "About Benjamin Okafor" });
  await expect(known.locator(".sender-role")).toHaveText("Partner at Okafor & Co");
  await expect(known.locator(".sender-headline")).toHaveText("Backs early teams");
  await expect(known.locator(".sender-tags li")).toHaveText(["investor", "lagos"]);
  await expect(known.getByText("Met at the summit.")).toBeVisible();
  await known.getByRole("button", { name: "LinkedIn" }).click();
  await expect.poll(() => shell.callsOf("open_external").map((c) => c.args.url)).toEqual(["https://www.linkedin.com/in/ben"]);

  // Nobody in the contacts, and the first message from them.
  await page.keyboard.press("Escape");
  await list(page).locator(".mrow").last().getByRole("button").click();
  const stranger = page.getByRole("complementary", { name: "About new@example.com" });
  await expect(stranger.locator(".sender-address")).toHaveCount(0);
  await expect(stranger.locator(".sender-lookup")).toHaveText(
    "Nobody in your contacts writes from this address. Ovel adds people as it sees them, so this may simply be the first time.",
  );
  await expect(stranger.locator(".sender-quiet")).toHaveText("Nothing else from them in what is loaded.");
  expect(shell.callsOf("contact").map((c) => c.args)).toEqual([{ id: "ct-ben" }, { id: "ct-ben" }]);
  forgetFrameRefusals(problems);
});

test("a conversation asked for by a notice: every filter back to All mail, opened once loaded, or given up after 3 seconds", async ({ page, app, shell, problems }) => {
  mailWorld(shell);
  answerBodies(shell, {});
  const later = row("late", { thread_id: "t-late", subject: "The late one" });
  shell.on("index_mailbox", (c) => c.ok((c.args.filter as { mailbox?: string }).mailbox ? rows(2) : [...rows(2), later]));
  await openMail(page, app.url, shell);
  await mailNav(page).getByRole("button", { name: "Starred" }).click();
  await mailNav(page).getByRole("button", { name: "Attachments" }).click();
  await page.getByRole("searchbox").fill("late");
  await page.getByRole("searchbox").press("Enter");
  await shell.whenSubscribed(NOTICE_EVENT);

  // The clock stands still, so a slow reload cannot outlast the landing window.
  await page.clock.pauseAt(new Date(NOW.getTime() + 5 * MIN));
  shell.emit(NOTICE_EVENT, "thread:t-late");
  await expect(page.locator(".conversation-subject")).toHaveText("The late one");
  // All mail was asked for, then the whole of the conversation.
  await expect.poll(() => filtersSent(shell).slice(-2)).toEqual(["{}", '{"threadId":"t-late"}']);
  await page.keyboard.press("Escape");
  await expect(page.locator(".mail-title")).toHaveText("All mail");
  await expect(page.getByRole("searchbox")).toHaveValue("");
  await expect(mailNav(page).getByRole("button", { name: "Attachments" })).toHaveAttribute("aria-pressed", "false");

  // Not among the loaded messages within 3 seconds: given up. Its landing
  // has begun once the list is asked for All mail again.
  await mailNav(page).getByRole("button", { name: "Starred" }).click();
  await expect.poll(() => filtersSent(shell).at(-1)).toBe('{"mailbox":"starred"}');
  await page.clock.pauseAt(new Date(NOW.getTime() + 10 * MIN));
  const asked = shell.callsOf("index_mailbox").length;
  shell.emit(NOTICE_EVENT, "thread:t-never");
  await expect.poll(() => shell.callsOf("index_mailbox").slice(asked).map((c) => JSON.stringify(c.args.filter))).toContain("{}");
  await page.clock.runFor(3100);
  shell.on("index_mailbox", [...rows(2), later, row("never", { thread_id: "t-never", subject: "Found later" })]);
  shell.emit(SYNCED_EVENT, null);
  await expect(list(page).locator(".mrow")).toHaveCount(4);
  await expect(page.locator(".conversation")).toHaveCount(0);
  await expect(page.locator(".mail-title")).toHaveText("All mail");
  // The frame was told: the same request again is a new one, and now it lands.
  shell.emit(NOTICE_EVENT, "thread:t-never");
  await expect(page.locator(".conversation-subject")).toHaveText("Found later");
  forgetFrameRefusals(problems);
});

test("what Ovel has done with the mailbox, what runs now, and polls only while the page is shown", async ({ page, app, shell }) => {
  const paused = NOW.getTime() + 5 * MIN;
  mailWorld(shell, {
    rows: rows(2),
    progress: progress({ withText: "3" }),
    doing: { doing: [{ pass: "mail", what: "Reading mail", subject: "Inbox", model: "qwen3:8b", step: [3, 40], since: new Date(paused - 12_000).toISOString() }], running: [], lastModel: null },
  });
  await openMail(page, app.url, shell);
  await expect(list(page).locator(".mrow")).toHaveCount(2);
  await postsArrived(page, shell);
  // One mistyped field: no progress at all.
  await expect(page.getByRole("complementary", { name: "What Ovel has done" })).toHaveCount(0);

  await page.clock.pauseAt(new Date(paused));
  shell.on("mail_progress", progress());
  shell.emit(PASS_RAN_EVENT, null);
  const side = page.getByRole("complementary", { name: "What Ovel has done" });
  await expect(side.locator(".progress-head")).toHaveText("What Ovel has done with ada@example.com");
  await expect(side.locator(".progress-stage .progress-top")).toHaveText(["Downloaded20 of 30", "Read by Ovel3 of 4", "Summarised4 of 4"]);
  await expect(side.locator(".progress-status")).toHaveText([
    "10 in the last hour · about an hour left",
    "paused since 09:00",
    "caught up",
  ]);
  await expect(side.getByRole("progressbar", { name: "Downloaded" })).toHaveAttribute("aria-valuemax", "30");
  await expect(side.locator(".progress-fill").first()).toHaveAttribute("style", "width: 66.7%;");
  await side.getByRole("button", { name: "What “Read by Ovel” counts" }).click();
  await expect(side.locator(".progress-hint")).toHaveText([
    "Conversations with a message from a person, or an alert that needs a decision, once their text is here. Marketing and notifications are sorted without being read.",
  ]);
  await side.getByRole("button", { name: "What “Downloaded” counts" }).click();
  await expect(side.locator(".progress-hint")).toHaveText([/^Message text on this machine\..* 2 had no text left to fetch\.$/]);
  const now = side.locator(".nowline");
  await expect(now).toHaveText("Reading mail · Inbox with qwen3:8b · 12s · 3 of 40");
  await expect(now.locator(".nowline-dot")).toHaveClass(/is-live/);
  // What is read out as it changes leaves out the seconds, which change with every poll.
  const news = side.locator(".nowline + .mail-news");
  await expect(news).toHaveAttribute("aria-live", "polite");
  await expect(news).toHaveText("Reading mail · Inbox with qwen3:8b · 3 of 40");
  await expect(now).not.toHaveAttribute("aria-live");

  // Every 3 seconds what runs, every minute the progress.
  const doing = shell.callsOf("ovel_doing").length;
  const measured = shell.callsOf("mail_progress").length;
  shell.on("ovel_doing", { ...IDLE, lastModel: ["qwen3:8b", new Date(paused - 5 * MIN).toISOString()] });
  await page.clock.runFor(3000);
  await expect.poll(() => shell.callsOf("ovel_doing").length).toBe(doing + 1);
  await expect(now).toHaveText("Nothing running right now · qwen3:8b last answered 5 min ago");
  await expect(news).toHaveText("Nothing running right now");
  await expect(now.locator(".nowline-dot")).not.toHaveClass(/is-live/);
  await page.clock.runFor(57_000);
  await expect.poll(() => shell.callsOf("mail_progress").length).toBe(measured + 1);
  expect(shell.callsOf("ovel_doing").length).toBe(doing + 20);

  // Narrow: the line.
  await page.setViewportSize({ width: 900, height: 800 });
  await expect(side).toHaveCount(0);
  await expect(page.locator(".progress-line")).toHaveText("Downloaded 20 of 30 · Read by Ovel 3 of 4 · Summarised 4 of 4");
  expect(await page.locator(".progress-part").evaluateAll((els) => els.map((e) => e.getAttribute("data-tone")))).toEqual(["moving", "paused", "done"]);

  // Away from the page, nothing is polled.
  await rail(page).getByRole("button", { name: "Calendar" }).click();
  await postsArrived(page, shell);
  const after = [shell.callsOf("ovel_doing").length, shell.callsOf("mail_progress").length];
  await page.clock.runFor(61_000);
  await postsArrived(page, shell);
  expect([shell.callsOf("ovel_doing").length, shell.callsOf("mail_progress").length]).toEqual(after);
});

test("a failed read of the mailboxes is said over the list with its time, and announced once for each new trouble, over a conversation too", async ({ page, app, shell, problems }) => {
  mailWorld(shell, { rows: rows(2), progress: progress({ lastAttemptAt: ago(2 * MIN), lastTrouble: "could not reach imap.example.com: connection refused" }) });
  answerBodies(shell, {});
  await openMail(page, app.url, shell);
  const line = list(page).locator(".mail-note.is-trouble");
  await expect(line).toHaveText("Ovel could not read your mail 2 minutes ago: could not reach imap.example.com: connection refused.");
  // The line is read whole, its time included, when it takes the focus.
  await line.focus();
  await expect(line).toBeFocused();
  expect(await line.ariaSnapshot()).toContain("2 minutes ago");
  // The live region beside it says the news and leaves out the time, which changes every minute.
  const region = page.getByRole("status").and(page.locator('[data-news="last-read"]'));
  await expect(region).toHaveText("Ovel could not read your mail: could not reach imap.example.com: connection refused.");

  await page.clock.runFor(3 * 60_000);
  await expect(line).toHaveText("Ovel could not read your mail 5 minutes ago: could not reach imap.example.com: connection refused.");
  await expect(region).toHaveText("Ovel could not read your mail: could not reach imap.example.com: connection refused.");

  // A progress read that fails knows nothing new: the region keeps its words, and does not say them again.
  const said: string[] = [];
  await page.exposeFunction("noteSaid", (t: string) => said.push(t));
  await region.evaluate((el) => new MutationObserver(() => (window as unknown as { noteSaid(t: string): void }).noteSaid(el.textContent ?? "")).observe(el, { childList: true, characterData: true, subtree: true }));
  shell.on("mail_progress", (c) => c.err("the index is busy"));
  shell.emit(PASS_RAN_EVENT, null);
  await expect(line).toHaveCount(0);
  shell.on("mail_progress", progress({ lastAttemptAt: ago(2 * MIN), lastTrouble: "could not reach imap.example.com: connection refused" }));
  shell.emit(PASS_RAN_EVENT, null);
  await expect(line).toBeVisible();
  await postsArrived(page, shell);
  expect(said).toEqual([]);

  // A new trouble is news, while a conversation is open as well.
  await list(page).locator(".mrow").first().getByRole("button").click();
  await expect(page.locator(".conversation")).toBeVisible();
  shell.on("mail_progress", progress({ lastAttemptAt: ago(MIN), lastTrouble: "the server hung up" }));
  shell.emit(PASS_RAN_EVENT, null);
  await expect(region).toHaveText("Ovel could not read your mail: the server hung up.");
  await page.keyboard.press("Escape");
  await expect(line).toHaveText(/: the server hung up\.$/);

  // A clean read: nothing over the list, and the region stays for the next one.
  shell.on("mail_progress", progress());
  shell.emit(PASS_RAN_EVENT, null);
  await expect(line).toHaveCount(0);
  await expect(region).toHaveText("");
  forgetFrameRefusals(problems);
});

test("with the hosted mailbox: no mailboxes or search, its count line, its empty line, and All mail to go back to", async ({ page, app, shell, problems }) => {
  mailWorld(shell, { rows: [], size: { total: 0, unanalysed: 0 }, progress: progress({ account: null, address: null }) });
  answerBodies(shell, {});
  shell.on("emails", { emails: [], next_cursor: null });
  await openMail(page, app.url, shell, SIGNED_IN);
  await expect(page.locator(".mail-title")).toHaveText("The mailbox");
  await expect(page.locator(".notice-lead")).toHaveText("Nothing in the mailbox Ovel can see.");
  expect(shell.callsOf("emails")[0].args).toEqual({ limit: 40, cursor: null });

  const hosted = [row("h1", { thread_id: "th", analysis: { intent: "fyi", needs_reply: false, summary: null, urgency: null } }), row("h2", { thread_id: "th" })];
  shell.on("emails", { emails: hosted, next_cursor: null });
  await page.reload();
  await rail(page).getByRole("button", { name: /^Mail/ }).click();
  await expect(countLine(page)).toHaveText("2 messages in 1 conversation · 1 not read yet");
  await expect(page.locator(".mail-end")).toHaveText("That’s everything Ovel has.");
  await expect(mailNav(page)).toHaveCount(0);
  await expect(page.getByRole("searchbox")).toHaveCount(0);
  await expect(page.getByRole("complementary", { name: "What Ovel has done" })).toHaveCount(0);
  await list(page).locator(".mrow").first().getByRole("button").click();
  await page.getByRole("button", { name: "← All mail" }).click();
  // Its two messages are one conversation: one row.
  await expect(list(page).locator(".mrow")).toHaveCount(1);
  await expect(list(page).locator(".mrow-count")).toHaveText("2");
  forgetFrameRefusals(problems);
});

test("the messages left out of the index: a note, the list behind its button, and gone when a pass has none", async ({ page, app, shell }) => {
  const leftOut = [
    { account: "acc-1", address: "ada@example.com", id: "imap:acc-1:INBOX:4:17", folder: "INBOX", uid: 17, reason: "the server gave no sender address for it", at: ago(HOUR) },
    { account: "org-1", address: null, id: "h-9", folder: null, uid: null, reason: "cannot store h-9: its received time is not a time", at: ago(2 * HOUR) },
    { account: "acc-1", address: 5, id: "x", folder: null, uid: null, reason: "a malformed entry is dropped", at: ago(HOUR) },
  ];
  mailWorld(shell, { rows: rows(3), leftOut });
  await openMail(page, app.url, shell);
  const note = page.locator(".mail-left-out");
  await expect(note.locator("p")).toHaveText(
    "Ovel left 2 messages out of the index: the mail server gave too little to file them under, or their text would not come. Show which",
  );
  const toggle = note.getByRole("button", { name: "Show which" });
  await expect(toggle).toHaveAttribute("aria-expanded", "false");
  await toggle.click();
  await expect(note.getByRole("list", { name: "Messages left out of the index" }).getByRole("listitem")).toHaveText([
    "ada@example.com · INBOX · UID 17 — the server gave no sender address for it",
    "Ovel’s mailbox · h-9 — cannot store h-9: its received time is not a time",
  ]);
  await expect(note.getByRole("button", { name: "Hide the list" })).toHaveAttribute("aria-expanded", "true");

  // Past what the lists keep, the note counts those no longer listed too.
  shell.on("mail_left_out", { messages: leftOut.slice(0, 2), notShown: 12 });
  shell.emit(PASS_RAN_EVENT, null);
  await expect(note.locator("p")).toHaveText(
    "Ovel left 14 messages out of the index: the mail server gave too little to file them under, or their text would not come. 12 of them, left out longest ago, are no longer in the list. Hide the list",
  );

  shell.on("mail_left_out", { messages: [], notShown: 0 });
  shell.emit(PASS_RAN_EVENT, null);
  await expect(note).toHaveCount(0);
});

// A read that failed says so over the list and holds the downloads up; one
// that listed the mail but left some text (or the flags) for the next read
// says what it read, what waits and why, and the downloads go on.
test("a failed read and a partial read are told apart over the list and in Downloaded", async ({ page, app, shell }) => {
  const failed = "could not reach imap.example.com's mail server: connection refused";
  mailWorld(shell, { rows: rows(2), progress: progress({ lastAttemptAt: ago(3 * MIN), lastTrouble: failed }) });
  await openMail(page, app.url, shell);
  const side = page.getByRole("complementary", { name: "What Ovel has done" });
  await expect(page.locator(".mail-note.is-trouble")).toHaveText(`Ovel could not read your mail 3 minutes ago: ${failed}.`);
  await expect(side.locator(".progress-status").first()).toHaveText("held up: the last read of your mail failed");

  const waits = "some message text could not be downloaded and is tried again on a later read (could not fetch 'imap:acc-1:INBOX:4:17': No busy)";
  shell.on("mail_progress", progress({ lastAttemptAt: ago(3 * MIN), lastTrouble: null, lastPartial: waits, textWaits: true }));
  shell.emit(PASS_RAN_EVENT, null);
  await expect(page.locator(".mail-last-read")).toHaveText(`Ovel read your mail 3 minutes ago, but ${waits}.`);
  await expect(page.locator('[data-news="last-read"]')).toHaveText(`Ovel read your mail, but ${waits}.`);
  await expect(page.locator(".mail-note.is-trouble")).toHaveCount(0);
  await expect(side.locator(".progress-status").first()).toHaveText(
    "10 in the last hour · about an hour left · some message text waits for a later read",
  );

  const flags = "which messages you have opened was not re-read (the mail server did not answer (re-read flags in 'INBOX') within 60s)";
  shell.on("mail_progress", progress({ lastAttemptAt: ago(3 * MIN), lastTrouble: null, lastPartial: flags, textWaits: false }));
  shell.emit(PASS_RAN_EVENT, null);
  await expect(page.locator(".mail-last-read")).toHaveText(`Ovel read your mail 3 minutes ago, but ${flags}.`);
  await expect(side.locator(".progress-status").first()).toHaveText("10 in the last hour · about an hour left");
});
