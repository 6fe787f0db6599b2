// A long conversation on the mail page: 500 messages, every other one the
// founder's reply in Sent, the rest in the Inbox among other mail. Opened, it
// shows the newest messages as one unbroken span, says how many of how many,
// pages to the rest on demand, and reads each body once, as it comes into view.
import { expect, test } from "./fixtures";
import { ADA, ago, ANA, answerBodies, facets, forgetFrameRefusals, list, MIN, mailWorld, openMail, row, type Row } from "./mailWorld";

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
  const unread = convo.locator(".turn:not(:has(.turn-text))");
  for (let left = await unread.count(); left > 0; left = await unread.count()) {
    const next = unread.first();
    const id = await next.getAttribute("data-message");
    await next.evaluate((e) => e.scrollIntoView({ block: "start" }));
    await expect(convo.locator(`.turn[data-message="${id}"] .turn-text`)).toHaveText(`Text of ${id}`);
  }
  const asked = shell.callsOf("email").map((c) => String(c.args.id));
  expect(asked.length).toBe(TOTAL);
  expect(new Set(asked)).toEqual(new Set(thread.map((m) => m.id)));
  forgetFrameRefusals(problems);
});
