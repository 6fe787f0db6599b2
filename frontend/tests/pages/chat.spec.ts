// The chat page on the stand-in back end: the stream folded into a turn,
// Stop and approvals, steering, local answers, and saved conversations.
import type { Page } from "@playwright/test";
import type { Call } from "../support/shellCore";
import type { StandIn } from "../support/standin";
import { expect, test } from "./fixtures";
import { LOCAL_ONLY, openApp, SIGNED_IN } from "./sessions";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

async function openChat(page: Page, url: string, shell: StandIn, session: unknown = SIGNED_IN) {
  shell.on("list_models", ["qwen3:8b"]).on("chat_threads", []);
  await openApp(page, url, shell, session);
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^Chat/ }).click();
  await expect(page.locator(".chat-shell")).toBeVisible();
}

/** Holds each call of a command until the test answers it. */
function hold(shell: StandIn, cmd: string): Call[] {
  const held: Call[] = [];
  shell.on(cmd, (c) => held.push(c));
  return held;
}

const composer = (page: Page) => page.locator(".composer textarea");

/** Types a question and sends it; returns once the held `chat` calls number `n`. */
async function ask(page: Page, question: string, chats: Call[], n = chats.length + 1) {
  await composer(page).fill(question);
  await composer(page).press("Enter");
  await expect.poll(() => chats.length).toBe(n);
}

/**
 * Opens the chat with nothing answered from the index and every save taken,
 * asks `question` and returns the held `chat` calls.
 */
async function openAndAsk(page: Page, url: string, shell: StandIn, question: string): Promise<Call[]> {
  shell.on("chat_local_answer", null).on("chat_save", null);
  const chats = hold(shell, "chat");
  await openChat(page, url, shell);
  await ask(page, question, chats);
  return chats;
}

test("the page rises into place and then keeps no animation, so it is no compositor surface of its own", async ({ page, app, shell }) => {
  await openChat(page, app.url, shell);
  const shellBox = page.locator(".chat-shell");
  await expect.poll(() => shellBox.evaluate((el) => el.getAnimations().length)).toBe(0);
  const look = await shellBox.evaluate((el) => [getComputedStyle(el).opacity, getComputedStyle(el).transform]);
  expect(look).toEqual(["1", "none"]);
});

test("the transcript follows a streaming answer while at its end, and stays where the founder scrolled", async ({ page, app, shell }) => {
  const chats = await openAndAsk(page, app.url, shell, "Write a lot");
  const transcript = page.locator(".chat-transcript");
  const gap = () => transcript.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
  const para = (n: number) => ({ event: "token", data: { text: `Paragraph ${n} ${"word ".repeat(40)}\n\n` } });
  for (let n = 0; n < 30; n++) chats[0].send("onEvent", para(n));
  await expect(page.locator(".turn.is-assistant .bubble")).toContainText("Paragraph 29");
  await expect.poll(gap).toBeLessThanOrEqual(1);

  await transcript.evaluate((el) => (el.scrollTop = 0));
  await page.waitForTimeout(100);
  for (let n = 30; n < 40; n++) chats[0].send("onEvent", para(n));
  await expect(page.locator(".turn.is-assistant .bubble")).toContainText("Paragraph 39");
  expect(await transcript.evaluate((el) => el.scrollTop)).toBe(0);

  await transcript.evaluate((el) => (el.scrollTop = el.scrollHeight));
  await page.waitForTimeout(100);
  for (let n = 40; n < 50; n++) chats[0].send("onEvent", para(n));
  await expect(page.locator(".turn.is-assistant .bubble")).toContainText("Paragraph 49");
  await expect.poll(gap).toBeLessThanOrEqual(1);
  chats[0].send("onEvent", { event: "done", data: {} });
  chats[0].ok(null);
});

test("a finished answer keeps the elements it was drawn in while it streamed", async ({ page, app, shell }) => {
  const chats = await openAndAsk(page, app.url, shell, "Write a lot");
  const parts = ["# Head\n\n", "- one\n- two\n\n", "| a | b |\n|---|---|\n| 1 | 2 |\n\n", ...Array.from({ length: 20 }, (_, n) => `Paragraph ${n} *x*\n\n`), "The last words"];
  for (const text of parts) chats[0].send("onEvent", { event: "token", data: { text } });
  const bubble = page.locator(".turn.is-assistant .bubble");
  await expect(bubble).toContainText("The last words");
  // Every element of the answer as drawn while it streamed, the text's own
  // nodes among them.
  await bubble.evaluate((el) => {
    const all: Node[] = [];
    const walk = document.createTreeWalker(el.querySelector(".md")!, NodeFilter.SHOW_ALL);
    for (let n: Node | null = walk.currentNode; n; n = walk.nextNode()) all.push(n);
    (window as unknown as { held: Node[] }).held = all;
  });
  chats[0].send("onEvent", { event: "done", data: {} });
  chats[0].ok(null);
  await expect(page.locator(".turn-working")).toHaveCount(0);
  await expect(page.locator(".caret")).toHaveCount(0);
  await expect.poll(() => shell.callsOf("chat_save").length).toBe(1);
  const kept = await bubble.evaluate((el) => {
    const held = (window as unknown as { held: Node[] }).held;
    return { count: held.length, gone: held.filter((n) => !n.isConnected || !el.contains(n)).length };
  });
  expect(kept.count).toBeGreaterThan(50);
  expect(kept.gone).toBe(0);
  await expect(bubble.locator("h1")).toHaveText("Head");
  await expect(bubble.locator("table td")).toHaveText(["1", "2"]);
});

test("a streamed answer holds its text once, not once for each block it was drawn in", async ({ page, app, shell }) => {
  const chats = await openAndAsk(page, app.url, shell, "Write a lot");
  const bubble = page.locator(".turn.is-assistant .bubble");
  // One block a frame, so that each is drawn while it is being read and then
  // kept as drawn once the next one starts.
  for (let n = 0; n < 60; n++) {
    chats[0].send("onEvent", { event: "token", data: { text: `Block ${n} with [a link](https://example.com/${n}) and *more* words.\n\n` } });
    await expect(bubble).toContainText(`Block ${n} with`);
  }
  chats[0].send("onEvent", { event: "done", data: {} });
  chats[0].ok(null);
  await expect.poll(() => shell.callsOf("chat_save").length).toBe(1);

  const cdp = await page.context().newCDPSession(page);
  const chunks: string[] = [];
  cdp.on("HeapProfiler.addHeapSnapshotChunk", (e) => chunks.push(e.chunk));
  await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  const snapshot = JSON.parse(chunks.join("")) as {
    snapshot: { meta: { node_fields: string[]; node_types: [string[]] } };
    nodes: number[];
    strings: string[];
  };
  const { node_fields: fields, node_types: [types] } = snapshot.snapshot.meta;
  const [type, name] = [fields.indexOf("type"), fields.indexOf("name")];
  let copies = 0;
  for (let i = 0; i < snapshot.nodes.length; i += fields.length) {
    const value = snapshot.strings[snapshot.nodes[i + name]];
    if (types[snapshot.nodes[i + type]] === "string" && value.startsWith("Block 0 with") && value.length > 500) copies++;
  }
  // The answer whole is held a few times (by its turn, by the reader of its
  // blocks), not once by each block's elements as it stood when that block
  // ended: that grows with the square of the answer's length.
  expect(copies).toBeGreaterThan(0);
  expect(copies).toBeLessThan(5);
});

test("an answer that ends while the window draws no frames is saved all the same", async ({ page, app, shell }) => {
  const chats = await openAndAsk(page, app.url, shell, "Write a little");
  chats[0].send("onEvent", { event: "token", data: { text: "Short and done" } });
  await expect(page.locator(".turn.is-assistant .bubble")).toContainText("Short and done");
  // A hidden or minimised window runs no animation frames.
  await page.evaluate(() => {
    window.requestAnimationFrame = () => 0;
  });
  chats[0].send("onEvent", { event: "done", data: {} });
  chats[0].ok(null);
  await expect.poll(() => shell.callsOf("chat_save").length).toBe(1);
});

test("a streamed answer folds into work and a bubble, is saved once finished, and shows in the list", async ({ page, app, shell }) => {
  shell.on("chat_local_answer", null);
  const chats = hold(shell, "chat");
  let saved: Array<Record<string, unknown>> = [];
  shell.on("chat_save", (c) => {
    saved.push(c.args);
    c.ok(null);
  });
  await openChat(page, app.url, shell);
  await expect(page.locator(".convos-empty")).toHaveText("No conversations yet.");
  await expect(page.locator(".chat-empty h2")).toHaveText("Nothing asked of Ovel yet.");

  await ask(page, "  What came in?  ", chats);
  const call = chats[0];
  expect(call.args).toMatchObject({ route: "local", model: "qwen3:8b", surface: "interactive", claudeModel: null, providerModel: null, agent: null, workspace: null });
  expect(String(call.args.runId)).toMatch(UUID);
  const messages = call.args.messages as Array<{ role: string; content: string }>;
  expect(messages[0].role).toBe("system");
  expect(messages.slice(1)).toEqual([{ role: "user", content: "What came in?" }]);

  call.send("onEvent", { event: "token", data: { text: "a" } });
  call.send("onEvent", { event: "toolStart", data: { name: "read_mail" } });
  call.send("onEvent", { event: "toolDone", data: { name: "mcp__ovel__read_mail", summary: "read 3", ok: true, sources: [{ kind: "web", id: "https://x.example/", label: "X" }] } });
  call.send("onEvent", { event: "token", data: { text: "b [a](https://b.example) <img src=x onerror=alert(1)>" } });
  await expect(page.locator(".turn.is-assistant .bubble")).toHaveText("b a (https://b.example) <img src=x onerror=alert(1)>");
  await expect(page.locator(".turn-working")).toContainText("Working");
  expect(saved).toEqual([]);

  shell.on("chat_threads", [{ id: "t1", account: "org-1", agentId: "ovel", title: "What came in?", createdAt: "2026-03-10T10:00:00Z", updatedAt: "2026-03-10T10:00:00Z", turns: 2 }]);
  call.send("onEvent", { event: "done", data: {} });
  call.ok(null);
  await expect(page.locator(".turn-working")).toHaveCount(0);
  await expect(page.locator(".work-toggle")).toHaveText("›Read your mail");
  await expect(page.locator(".work-text")).toHaveCount(0);
  await page.locator(".work-toggle").click();
  await expect(page.locator(".work-steps li")).toHaveText(["a", "read 3"]);
  await expect(page.locator(".img, .bubble img")).toHaveCount(0);

  await expect.poll(() => saved.length).toBe(1);
  const thread = saved[0].thread as Record<string, unknown>;
  expect(thread).toMatchObject({ account: "org-1", agentId: "ovel", title: "What came in?", turns: 0 });
  expect(thread.createdAt).toBe(thread.updatedAt);
  const turns = saved[0].turns as Array<Record<string, unknown>>;
  expect(turns.map((t) => t.role)).toEqual(["user", "assistant"]);
  expect(JSON.parse(String(turns[1].tools)).flow.map((f: { kind: string }) => f.kind)).toEqual(["text", "tool", "text"]);
  await expect(page.locator(".convo-meta")).toHaveText("10 Mar · 2 turns");

  // The read list: a web source opens through open_external.
  await expect(page.locator(".read-toggle")).toHaveText("Ovel read 1 web page");
  shell.on("open_external", null);
  await page.locator(".read-toggle").click();
  await page.getByRole("button", { name: "X", exact: true }).click();
  await expect.poll(() => shell.callsOf("open_external").map((c) => c.args)).toEqual([{ url: "https://x.example/" }]);

  // Forgetting that fails keeps the dialog open.
  shell.on("chat_delete", (c) => c.err("disk full"));
  await page.getByRole("button", { name: 'Forget "What came in?"' }).click();
  const dialog = page.getByRole("dialog", { name: "Forget this conversation?" });
  await dialog.getByRole("button", { name: "Forget it" }).click();
  await expect(dialog.getByRole("button", { name: "Forget it" })).toBeEnabled();
  await expect(dialog).toBeVisible();
  await dialog.getByRole("button", { name: "Keep it" }).click();
  await expect(dialog).toHaveCount(0);
  saved = [];
});

test("Stop waits 600 ms, cancels the run, refuses a pending approval and ignores what comes after", async ({ page, app, shell }) => {
  await page.clock.install({ time: new Date("2026-03-14T09:00:00Z") });
  shell.on("chat_local_answer", null).on("chat_save", null).on("cancel_run", null).on("resolve_approval", null);
  const chats = hold(shell, "chat");
  await openChat(page, app.url, shell);
  await page.clock.pauseAt(new Date("2026-03-14T09:05:00Z"));

  await ask(page, "Delegate it", chats);
  const call = chats[0];
  call.send("onEvent", { event: "approvalRequired", data: { callId: "c1", tool: "delegate", prompt: "Hand this to Research?" } });
  const box = page.getByRole("group", { name: "approve delegation" });
  await expect(box).toContainText("Hand this to Research?");

  await page.clock.runFor(500);
  await page.getByRole("button", { name: "Stop" }).click();
  await expect(page.getByRole("button", { name: "Stop" })).toBeVisible();
  expect(shell.callsOf("cancel_run")).toEqual([]);

  await page.clock.runFor(200);
  await page.getByRole("button", { name: "Stop" }).click();
  await expect(page.locator(".turn-note")).toHaveText("Stopped.");
  await expect(box).toHaveCount(0);
  expect(shell.callsOf("cancel_run").map((c) => c.args)).toEqual([{ runId: call.args.runId }]);
  expect(shell.callsOf("resolve_approval").map((c) => c.args)).toEqual([{ runId: call.args.runId, callId: "c1", approved: false }]);

  call.send("onEvent", { event: "approvalRequired", data: { callId: "c2", tool: "delegate", prompt: "Late" } });
  call.send("onEvent", { event: "token", data: { text: "late" } });
  call.ok(null);
  await page.clock.runFor(100);
  await expect(box).toHaveCount(0);
  await expect(page.locator(".turn.is-assistant .bubble")).toHaveCount(0);
});

test("Enter while a local run streams steers it; Delegate and Not now answer the box", async ({ page, app, shell }) => {
  shell.on("chat_local_answer", null).on("chat_save", null).on("steer_run", null).on("resolve_approval", null);
  const chats = hold(shell, "chat");
  await openChat(page, app.url, shell);
  await ask(page, "Go", chats);
  const call = chats[0];
  call.send("onEvent", { event: "toolDone", data: { name: "now", summary: "it is Saturday", ok: true } });
  await composer(page).fill("keep it short");
  await composer(page).press("Enter");
  await expect(page.locator(".turn-steer")).toHaveText("You added: keep it short");
  await expect(composer(page)).toHaveValue("");
  expect(shell.callsOf("steer_run").map((c) => c.args)).toEqual([{ runId: call.args.runId, text: "keep it short" }]);

  for (const [name, approved] of [["Delegate", true], ["Not now", false]] as const) {
    call.send("onEvent", { event: "approvalRequired", data: { callId: name, tool: "delegate", prompt: "Hand over?" } });
    await page.getByRole("group", { name: "approve delegation" }).getByRole("button", { name }).click();
    await expect(page.getByRole("group", { name: "approve delegation" })).toHaveCount(0);
    await expect.poll(() => shell.callsOf("resolve_approval").at(-1)?.args).toEqual({ runId: call.args.runId, callId: name, approved });
  }
  call.send("onEvent", { event: "error", data: { message: "The model went away." } });
  call.ok(null);
  await expect(page.locator(".bubble.is-error")).toHaveText("The model went away.");
});

test("a local answer in time is shown from the index, a late one falls through, and Ask resends without it", async ({ page, app, shell }) => {
  await page.clock.install({ time: new Date("2026-03-14T09:00:00Z") });
  const locals = hold(shell, "chat_local_answer");
  const chats = hold(shell, "chat");
  shell.on("chat_save", null);
  await openChat(page, app.url, shell);
  const answer = { kind: "unread", text: "You have 3 unread messages.", summary: "counted unread", sources: [], exactness: "exact" };

  await composer(page).fill("How many unread?");
  await composer(page).press("Enter");
  await expect.poll(() => locals.length).toBe(1);
  await page.clock.runFor(1200);
  locals[0].ok(answer);
  await expect(page.locator(".turn-index")).toContainText("From your index · no model");
  await expect(page.locator(".turn.is-assistant .bubble")).toHaveText("You have 3 unread messages.");
  await expect(page.locator(".turn-tools")).toHaveText("counted unread");
  expect(chats).toEqual([]);

  await composer(page).fill("And now?");
  await composer(page).press("Enter");
  await expect.poll(() => locals.length).toBe(2);
  await page.clock.runFor(1800);
  await expect.poll(() => chats.length).toBe(1);
  locals[1].ok(answer);
  chats[0].send("onEvent", { event: "done", data: {} });
  chats[0].ok(null);

  await page.getByRole("button", { name: "Ask qwen3:8b" }).click();
  await expect.poll(() => chats.length).toBe(2);
  expect(locals.length).toBe(2);
  const messages = chats[1].args.messages as Array<{ content: string }>;
  expect(messages.at(-1)!.content).toBe("How many unread?");
  expect(messages.some((m) => m.content.includes("[tools you used this turn:\n- index.unread: counted unread\n]"))).toBe(true);
  chats[1].send("onEvent", { event: "done", data: {} });
  chats[1].ok(null);
});

test("the header, the menus and the composer follow the route and where the model came from", async ({ page, app, shell }) => {
  const claudeChat = { id: "chat", label: "Chat", blurb: "", route: "claude", model: null, allowed: ["local", "claude"], needsChoice: false };
  shell.on("ai_config", { actions: [claudeChat], claude: null, openai: null });
  shell.on("chat_local_answer", null).on("chat_save", null);
  const chats = hold(shell, "chat");
  await openChat(page, app.url, shell);

  // Claude with no model: the send button and openers wait, Enter still sends.
  await expect(page.locator(".chat-origin")).toHaveText("app default");
  await expect(page.getByRole("button", { name: "Which model answers this conversation" })).toHaveText("Default · Claude ▾");
  await expect(page.locator(".chat-opener").first()).toBeDisabled();
  await composer(page).fill("Hi");
  await expect(page.getByRole("button", { name: "Send" })).toBeDisabled();
  await composer(page).press("Enter");
  await expect.poll(() => chats.length).toBe(1);
  expect(chats[0].args).toMatchObject({ route: "claude", model: "qwen3:8b", claudeModel: null, providerModel: null });
  // Enter while a Claude run streams neither sends nor steers.
  await composer(page).fill("more");
  await composer(page).press("Enter");
  await expect(composer(page)).toHaveValue("more");
  chats[0].send("onEvent", { event: "done", data: {} });
  chats[0].ok(null);

  // A pick in the destination menu overrides route and model for this chat.
  const dest = page.getByRole("button", { name: "Where this conversation goes" });
  await dest.click();
  await page.getByRole("menuitem", { name: /Local Machine/ }).click();
  await page.getByRole("menu", { name: "Local Machine" }).getByRole("menuitemradio", { name: "qwen3:8b" }).click();
  await expect(page.locator(".chat-origin")).toHaveText("just this chat · reset");
  await expect(dest).toHaveText("qwen3:8b ▾");
  await dest.click();
  await page.getByRole("menuitemradio", { name: "Reset to Ovel’s default" }).click();
  await expect(page.locator(".chat-origin")).toHaveText("app default");
  await expect(dest).toHaveText("Claude ▾");
});

test("with the local server down the composer is closed and says why", async ({ page, app, shell }) => {
  shell.on("chat_threads", []).on("list_models", (c) => c.err("could not reach the local model server"));
  await openApp(page, app.url, shell, SIGNED_IN);
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^Chat/ }).click();
  await expect(page.locator(".chat-empty h2")).toHaveText("Ollama isn't answering.");
  await expect(composer(page)).toBeDisabled();
  await expect(composer(page)).toHaveAttribute("placeholder", "Ollama isn't running");
  await expect(page.getByRole("button", { name: "Where this conversation goes" })).toHaveCount(0);
});

test("an answer still streaming when the page is left arrives whole on return", async ({ page, app, shell }) => {
  const chats = await openAndAsk(page, app.url, shell, "Say hello");
  chats[0].send("onEvent", { event: "token", data: { text: "Hel" } });
  await expect(page.locator(".turn.is-assistant .bubble")).toHaveText("Hel");
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^Calendar/ }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "calendar");
  chats[0].send("onEvent", { event: "token", data: { text: "lo" } });
  chats[0].send("onEvent", { event: "done", data: {} });
  chats[0].ok(null);
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^Chat/ }).click();
  await expect(page.locator(".turn.is-assistant .bubble")).toHaveText("Hello");
});

test("events that come before the asked turn is drawn still make its answer", async ({ page, app, shell }) => {
  shell.on("chat_local_answer", null).on("chat_save", null);
  const chats = hold(shell, "chat");
  await openChat(page, app.url, shell);
  // Answers the way a fast local model can: the whole stream in the same task
  // as the ask, before the window has drawn the turn it belongs to.
  await page.evaluate(() => {
    const w = window as unknown as {
      webkit: { messageHandlers: { ovel: { postMessage: (t: string) => void } } };
      __ovelReceive: (m: unknown) => void;
    };
    const handler = w.webkit.messageHandlers.ovel;
    const post = handler.postMessage;
    handler.postMessage = (text: string) => {
      post(text);
      const m = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
      if (m.cmd !== "chat") return;
      const ch = Object.values(m.args).find((v): v is { channel: number } => typeof v === "object" && v !== null && "channel" in v);
      for (const message of [
        { event: "token", data: { text: "Hel" } },
        { event: "token", data: { text: "lo" } },
        { event: "done", data: {} },
      ])
        w.__ovelReceive({ channel: ch!.channel, message });
    };
  });
  await ask(page, "Say hello", chats);
  await expect(page.locator(".turn.is-assistant .bubble")).toHaveText("Hello");
  await expect(page.locator(".bubble")).toHaveText(["Say hello", "Hello"]);
});

test("without a folder, what Ovel says it cannot see leaves out the mail of a connected mailbox", async ({ page, app, shell }) => {
  const cases: [unknown[], string][] = [
    [[], "mail, calendar or documents"],
    [[{ id: "acc-1", provider: "imap", address: "ada@example.com" }], "documents"],
  ];
  for (const [mailboxes, unseen] of cases) {
    shell.on("mail_accounts", mailboxes).on("update_standing", { state: "current", version: "0.22.0" });
    await openChat(page, app.url, shell, LOCAL_ONLY);
    await expect(page.locator(".chat-empty-line").filter({ hasText: "No folder attached" })).toHaveText(
      `No folder attached, so Ovel cannot see your ${unseen} — it will say so rather than guess. Attach one from Set up, or from the account menu.`,
    );
    await expect(page.locator(".chat-rail .panel-empty")).toHaveText(
      `No folder attached. Ovel cannot read your ${unseen} here, and will say so rather than guess.`,
    );
    await page.locator(".acct-row").click();
    await expect(page.getByRole("region", { name: "What Ovel can see" })).toContainText(
      `No folder. Local agents cannot read your ${unseen}, and will say so rather than guess.`,
    );
  }
});

// The conversation takes the flexible column at every width a desktop has,
// beside the conversation list when there is one (an account is known) and
// without it (a fresh local-only install); the context stands beside it or
// under the list. Send is never covered: not by the floating report button,
// not by the window's edge.
test.describe("the chat at the widths a desktop has", () => {
  for (const [width, height] of [
    [800, 600],
    [1024, 768],
    [1140, 860],
    [1366, 768],
    [1920, 1080],
  ] as const) {
    for (const [who, session] of [
      ["with the conversation list", SIGNED_IN],
      ["without a conversation list", LOCAL_ONLY],
    ] as const) {
      test(`at ${width}×${height}, ${who}`, async ({ page, app, shell }) => {
        await page.setViewportSize({ width, height });
        // A conversation under way (so Clear stands beside Send) on a model
        // with a long tag, as the local model server names them.
        const unread = { kind: "unread", text: "You have 3 unread messages.", summary: "counted unread", sources: [], exactness: "exact" };
        shell.on("chat_local_answer", unread).on("chat_save", null);
        await openChat(page, app.url, shell, session);
        shell.on("list_models", ["llama3.1:8b-instruct-q4_K_M"]);
        await page.evaluate(() => window.dispatchEvent(new Event("focus")));
        await expect(page.locator(".composer-foot")).toContainText("llama3.1:8b-instruct-q4_K_M");
        await composer(page).fill("How many unread?");
        await composer(page).press("Enter");
        await expect(page.getByRole("button", { name: "Clear" })).toBeVisible();
        await composer(page).fill("Who owes me?");
        const send = page.getByRole("button", { name: "Send", exact: true });
        await expect(send).toBeEnabled();
        const box = async (sel: string) => page.locator(sel).evaluate((e) => e.getBoundingClientRect().toJSON() as DOMRect);
        const shellBox = await box(".chat-shell");
        const chat = await box(".chat-shell > .chat");
        const rail = await box(".chat-shell > .chat-rail");
        const list = session === SIGNED_IN ? await box(".chat-shell > .convos") : null;
        // The conversation is the widest column, and the columns beside it
        // in its row are only as wide as their own fixed width.
        const beside = [rail, list].filter((b): b is DOMRect => !!b && b.top < chat.bottom - 1 && b.bottom > chat.top + 1 && (b.right <= chat.left + 1 || b.left >= chat.right - 1));
        for (const b of beside) expect(b.width, "a side column").toBeLessThanOrEqual(221);
        const gaps = beside.length * 16;
        expect(chat.width).toBeGreaterThanOrEqual(shellBox.width - beside.reduce((sum, b) => sum + b.width, 0) - gaps - 1);
        expect(chat.width).toBeGreaterThan(Math.max(rail.width, list?.width ?? 0));
        // Send lies whole inside the window, and a click anywhere on it
        // reaches Send, never what floats over it.
        const s = (await send.boundingBox())!;
        expect(s.x).toBeGreaterThanOrEqual(0);
        expect(s.x + s.width).toBeLessThanOrEqual(width);
        expect(s.y + s.height).toBeLessThanOrEqual(height);
        const hits = await page.evaluate(
          ({ x, y, w, h }) =>
            // Its two ends (a pill: its rounded corners are not its own), its
            // top and bottom edges and its middle.
            [
              [x + h / 2, y + h / 2],
              [x + w - h / 2, y + h / 2],
              [x + w / 2, y + 2],
              [x + w / 2, y + h - 2],
              [x + w / 2, y + h / 2],
            ].map(([px, py]) => document.elementFromPoint(px, py)?.closest("button")?.textContent ?? null),
          { x: s.x, y: s.y, w: s.width, h: s.height },
        );
        expect(hits).toEqual(["Send", "Send", "Send", "Send", "Send"]);
      });
    }
  }
});
