// A long conversation on the mail page: 500 messages, every other one the
// founder's reply in Sent, the rest in the Inbox among other mail. Opened, it
// shows the newest messages as one unbroken span, says how many of how many,
// pages to the rest on demand, and reads each body once, as it comes into view.
import { expect, test } from "./fixtures";
import { ADA, ago, ANA, answerBodies, facets, forgetFrameRefusals, list, MIN, mailWorld, openMail, row, type Row } from "./mailWorld";
import { PASS_RAN_EVENT, postsArrived } from "./sessions";

const TOTAL = 500;
const PAGE = 50;

// Newest first, ten minutes apart: the newest is Ana's, then the founder's reply to it, and so on.
const thread: Row[] = Array.from({ length: TOTAL }, (_, i) =>
  row(`long-${String(TOTAL - i).padStart(3, "0")}`, {
    thread_id: "long",
    received_at: ago((i + 1) * 10 * MIN),
    from: i % 2 === 0 ? ANA : ADA,
    subject: "Re: The launch",
    thread_count: TOTAL,
  }),
);
const fromAna = thread.filter((m) => m.from.email === ANA.email);
const others: Row[] = Array.from({ length: 40 }, (_, i) => row(`other-${i}`, { received_at: ago((i * 120 + 5) * MIN), thread_count: 1 }));
const inbox = [...fromAna, ...others].sort((a, b) => (a.received_at < b.received_at ? 1 : -1));

/** One page of `rows` (newest first) as the index answers it: after the cursor, at most `limit`. */
function pageOf(rows: readonly Row[], args: Record<string, unknown>): Row[] {
  const start = args.beforeId ? rows.findIndex((r) => r.id === args.beforeId) + 1 : 0;
  return rows.slice(start, start + Number(args.limit));
}

const oldestFirst = (rows: readonly Row[]) => rows.map((m) => m.id).reverse();

test("a conversation of 500 messages opens on its newest 50 whole, says so, pages to the rest and reads each body once", async ({ page, app, shell, problems }) => {
  test.setTimeout(120_000);
  mailWorld(shell, { facets: facets({ inbox: [inbox.length, 0] }), identity: { account: "acc-1", mailAccount: "acc-1", ownerEmails: [ADA.email], mailbox: null } });
  shell.on("index_mailbox", (c) => {
    const f = c.args.filter as Record<string, unknown>;
    if (f.threadId === "long") c.ok(pageOf(thread, c.args));
    else if (f.threadId) c.ok([]);
    else c.ok(pageOf(inbox, c.args));
  });
  answerBodies(shell, {});
  await openMail(page, app.url, shell);
  const long = list(page).locator('.mrow[data-thread="long"]');
  await expect(long.locator(".mrow-count")).toHaveText("500");

  await long.getByRole("button").click();
  const convo = page.locator(".conversation");
  const turns = convo.locator(".turn");
  const shownIds = () => turns.evaluateAll((els) => els.map((e) => e.getAttribute("data-message")));

  // The newest 50, oldest first, with every one of the founder's replies among them.
  await expect(turns).toHaveCount(PAGE);
  expect(await shownIds()).toEqual(oldestFirst(thread.slice(0, PAGE)));
  await expect(convo.locator(".conversation-people")).toHaveText("Ada Lovelace, Ana Lima · 50 of 500 messages");
  await expect(turns.filter({ has: page.locator(".turn-address", { hasText: ADA.email }) })).toHaveCount(PAGE / 2);

  // Only the bodies in view are read, each once.
  await expect(turns.first().locator(".turn-text")).toHaveText(`Text of ${thread[PAGE - 1].id}`);
  const opened = shell.callsOf("email").map((c) => String(c.args.id));
  expect(opened.length).toBeLessThan(PAGE);
  expect(new Set(opened).size).toBe(opened.length);

  // Earlier messages, a page at a time, until the whole conversation shows.
  const earlier = convo.getByRole("button", { name: /^Show \d+ earlier messages?$/ });
  for (let shown = PAGE; shown < TOTAL; shown += PAGE) {
    await expect(earlier).toHaveText(`Show ${Math.min(PAGE, TOTAL - shown)} earlier messages`);
    await earlier.click();
    await expect(turns).toHaveCount(shown + PAGE);
  }
  await expect(earlier).toHaveCount(0);
  await expect(convo.locator(".conversation-people")).toHaveText("Ada Lovelace, Ana Lima · 500 messages");
  expect(await shownIds()).toEqual(oldestFirst(thread));
  const paged = shell.callsOf("index_mailbox").filter((c) => (c.args.filter as Record<string, unknown>).threadId === "long");
  expect(paged.map((c) => c.args.beforeId ?? null)).toEqual([null, ...Array.from({ length: TOTAL / PAGE - 1 }, (_, i) => thread[(i + 1) * PAGE - 1].id)]);

  // Scrolled through, the first message still without its text brought to
  // the top each time: every body is read, and none twice.
  // Found and scrolled to in one step: a body that arrives between a count
  // and a look-up would leave the look-up waiting for a turn that is gone.
  const scrollToNextUnread = () =>
    convo.evaluate((el) => {
      const next = el.querySelector<HTMLElement>(".turn:not(:has(.turn-text))");
      next?.scrollIntoView({ block: "start" });
      return next?.dataset.message ?? null;
    });
  for (let id = await scrollToNextUnread(); id !== null; id = await scrollToNextUnread()) {
    await expect(convo.locator(`.turn[data-message="${id}"] .turn-text`)).toHaveText(`Text of ${id}`);
  }
  const asked = shell.callsOf("email").map((c) => String(c.args.id));
  expect(asked.length).toBe(TOTAL);
  expect(new Set(asked)).toEqual(new Set(thread.map((m) => m.id)));
  forgetFrameRefusals(problems);
});

// The reader's place through the background mail pass: 450 conversations in
// the inbox, twenty minutes apart, the 320th of them the newest message of a
// conversation of 120 whose earlier messages stand elsewhere.
const LONG = 120;
const deep: Row[] = Array.from({ length: LONG }, (_, i) =>
  row(`deep-${String(LONG - i).padStart(3, "0")}`, {
    thread_id: "deep",
    received_at: ago((320 * 20 + 5 + i * 7) * MIN),
    from: i % 2 === 0 ? ANA : ADA,
    subject: "Re: The archive",
    thread_count: LONG,
  }),
);
const many: Row[] = Array.from({ length: 450 }, (_, i) =>
  i === 320 ? deep[0] : row(`box-${String(i).padStart(3, "0")}`, { received_at: ago((i * 20 + 1) * MIN), thread_count: 1 }),
);

test("a pass's event leaves the loaded list, an open conversation from its older rows and a page being read where the founder has them", async ({ page, app, shell, problems }) => {
  test.setTimeout(180_000);
  let inbox = many;
  let thread = deep;
  let mark = "7.a";
  mailWorld(shell, { facets: facets({ inbox: [inbox.length, 0] }), identity: { account: "acc-1", mailAccount: "acc-1", ownerEmails: [ADA.email], mailbox: null } });
  shell.on("index_mailbox_size", (c) => c.ok({ total: inbox.length, unanalysed: 0, mark }));
  // The conversation's third page is held until the test lets it go.
  let held: { args: Record<string, unknown>; ok(v: unknown): void } | null = null;
  shell.on("index_mailbox", (c) => {
    const f = c.args.filter as Record<string, unknown>;
    if (f.threadId === "deep") {
      if (c.args.beforeId === deep[2 * PAGE - 1].id) held = c;
      else c.ok(pageOf(thread, c.args));
    } else c.ok(pageOf(inbox, c.args));
  });
  answerBodies(shell, {});
  await openMail(page, app.url, shell);
  const rowsShown = list(page).locator(".mrow");
  await expect(rowsShown).toHaveCount(200);
  await page.getByRole("button", { name: "Older mail" }).click();
  await expect(rowsShown).toHaveCount(400);

  // Opened from the older rows, and paged twice.
  const deepRow = list(page).locator('.mrow[data-thread="deep"]');
  await deepRow.scrollIntoViewIfNeeded();
  await deepRow.getByRole("button").click();
  const convo = page.locator(".conversation");
  const turns = convo.locator(".turn");
  await expect(turns).toHaveCount(PAGE);
  const earlier = convo.locator(".conversation-earlier");
  await earlier.click();
  await expect(turns).toHaveCount(2 * PAGE);
  await expect(earlier).toHaveText("Show 20 earlier messages");
  await earlier.focus();
  await page.keyboard.press("Enter");
  await expect(earlier).toHaveText("Reading…");
  await expect.poll(() => held !== null).toBe(true);
  await expect(earlier).toBeFocused();

  // The message first in view, and where it stands.
  const firstInView = () =>
    page.evaluate(() => {
      const box = document.querySelector(".colscroll")!.getBoundingClientRect();
      for (const t of document.querySelectorAll<HTMLElement>(".turn")) {
        const r = t.getBoundingClientRect();
        if (r.bottom > box.top) return { id: t.dataset.message!, top: Math.round(r.top - box.top) };
      }
      return null;
    });
  // Once its text has come, so that only the pass can move it.
  const settled = async () => {
    const f = await firstInView();
    return f ? convo.locator(`.turn[data-message="${f.id}"] .turn-text`).count() : 0;
  };
  await expect.poll(settled).toBe(1);
  const before = await firstInView();

  // The pass brings two messages to the inbox and one to the conversation.
  const reply = row("deep-121", { thread_id: "deep", received_at: ago(2 * MIN), from: ANA, subject: "Re: The archive", thread_count: LONG + 1 });
  thread = [reply, ...deep];
  inbox = [row("new-1", { received_at: ago(3 * MIN), thread_count: 1 }), reply, ...many.filter((m) => m.thread_id !== "deep")];
  mark = "9.a";
  const reads = shell.callsOf("index_mailbox").length;
  shell.emit(PASS_RAN_EVENT, ["mail", "2 new from your mailboxes"]);
  await expect.poll(() => shell.callsOf("index_mailbox").slice(reads).map((c) => [(c.args.filter as Record<string, unknown>).threadId ?? "list", c.args.limit])).toEqual([
    ["list", 600],
    ["deep", 150],
  ]);
  await expect(turns).toHaveCount(2 * PAGE + 1);
  await expect(convo).toBeVisible();
  await expect(earlier).toBeFocused();

  // The page that was being read lands; the focus, with no more to ask for,
  // goes to the earliest message, and the message first in view stays.
  held!.ok(pageOf(thread, held!.args));
  await expect(turns).toHaveCount(LONG + 1);
  await expect(earlier).toHaveCount(0);
  await expect(turns.first()).toBeFocused();
  await expect(convo.locator(".conversation-people")).toHaveText("Ada Lovelace, Ana Lima · 121 messages");
  // Where it stood, to within the rounding of a fractional line.
  const after = await firstInView();
  expect(after?.id).toBe(before!.id);
  expect(Math.abs(after!.top - before!.top)).toBeLessThanOrEqual(2);

  // Back in the list: everything that was loaded, and what came.
  await page.keyboard.press("Escape");
  await expect(rowsShown).toHaveCount(401);
  await expect(rowsShown.first()).toHaveAttribute("data-message", "new-1");
  await expect(list(page).locator(".mrow-open").filter({ has: page.locator(".mrow-subject", { hasText: "Re: The archive" }) })).toBeFocused();
  forgetFrameRefusals(problems);
});

test("a pass's event keeps the row in view where it stands, reads nothing when the index did not change, and Refresh says what came", async ({ page, app, shell, problems }) => {
  test.setTimeout(180_000);
  let inbox = many;
  let mark = "3.b";
  mailWorld(shell, { facets: facets({ inbox: [inbox.length, 0] }) });
  shell.on("index_mailbox_size", (c) => c.ok({ total: inbox.length, unanalysed: 0, mark }));
  shell.on("index_mailbox", (c) => c.ok(pageOf(inbox, c.args)));
  shell.on("mail_accounts", [{ id: "acc-1", provider: "imap", address: ADA.email, lastSyncAt: null, imapHost: "imap.example.com" }]);
  shell.on("index_sync", {});
  shell.on("mail_sync_local", {});
  await openMail(page, app.url, shell);
  const rowsShown = list(page).locator(".mrow");
  await page.getByRole("button", { name: "Older mail" }).click();
  await expect(rowsShown).toHaveCount(400);

  const reading = list(page).locator('.mrow[data-thread="t-box-300"]');
  await reading.evaluate((e) => e.scrollIntoView({ block: "start" }));
  const topOf = () =>
    reading.evaluate((e) => Math.round(e.getBoundingClientRect().top - document.querySelector(".colscroll")!.getBoundingClientRect().top));
  const was = await topOf();

  inbox = [...[1, 2, 3].map((i) => row(`came-${i}`, { received_at: ago(i * 10_000), thread_count: 1 })), ...inbox];
  mark = "4.b";
  shell.emit(PASS_RAN_EVENT, ["mail", "3 new from your mailboxes"]);
  await expect(rowsShown).toHaveCount(403);
  expect(Math.abs((await topOf()) - was)).toBeLessThanOrEqual(2);

  // Passes that changed nothing read no rows.
  const reads = shell.callsOf("index_mailbox").length;
  const sized = shell.callsOf("index_mailbox_size").length;
  shell.emit(PASS_RAN_EVENT, ["mail", "nothing new"]);
  await expect.poll(() => shell.callsOf("index_mailbox_size").length).toBeGreaterThan(sized);
  await postsArrived(page, shell);
  expect(shell.callsOf("index_mailbox").length).toBe(reads);

  // Refresh: nothing came, then one message did.
  const refresh = page.getByRole("button", { name: "Refresh" });
  const note = page.locator(".mail-head .refresh-note");
  await refresh.click();
  await expect(note).toHaveText("checked just now");
  shell.on("mail_sync_local", (c) => {
    inbox = [row("one-more", { received_at: ago(MIN), thread_count: 1 }), ...inbox];
    mark = "5.b";
    c.ok({});
  });
  await expect(note).toHaveText("", { timeout: 30_000 });
  await refresh.click();
  await expect(note).toHaveText("1 new");
  await expect(rowsShown).toHaveCount(404);
  forgetFrameRefusals(problems);
});
