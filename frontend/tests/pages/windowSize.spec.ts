// The window at the size it opens with, 1140 by 860 (the page tests' own
// viewport): scrolled pages stay clear of the clock, the chat keeps a
// column to read in with its header on one line, and the Settings dialog
// keeps one height from section to section.
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { ADA, ANA, HOUR, ago, answerBodies, forgetFrameRefusals, list, mailWorld, openMail, row } from "./mailWorld";
import { LOCAL_ONLY, openApp } from "./sessions";

test.use({ viewport: { width: 1140, height: 860 } });

/**
 * What the column shows inside the clock's box: every element that draws
 * text or a control, cut to what of it the column lets be seen.
 */
function underTheClock(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const clock = document.querySelector(".clock")!.getBoundingClientRect();
    const column = document.querySelector(".colscroll")!;
    const view = column.getBoundingClientRect();
    const hits: string[] = [];
    for (const el of column.querySelectorAll<HTMLElement>("*")) {
      const draws =
        [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim() !== "") ||
        el.matches("button, input, textarea, select, img, svg, [role=progressbar]");
      const inDrawing = el.parentElement?.closest("svg") != null;
      if (!draws || inDrawing) continue;
      const r = el.getBoundingClientRect();
      const top = Math.max(r.top, view.top);
      const bottom = Math.min(r.bottom, view.bottom);
      const left = Math.max(r.left, view.left);
      const right = Math.min(r.right, view.right);
      if (bottom - top < 1 || right - left < 1) continue;
      if (top < clock.bottom - 0.5 && bottom > clock.top + 0.5 && left < clock.right - 0.5 && right > clock.left + 0.5)
        hits.push(`${el.tagName.toLowerCase()}.${el.className} “${(el.textContent ?? "").trim().slice(0, 40)}”`);
    }
    return hits;
  });
}

const scrollColumn = (page: Page, y: number) => page.locator(".colscroll").evaluate((el, to) => el.scrollTo(0, to), y);

test("a scrolled page, and the side column that sticks to its top, pass beneath no part of the clock", async ({ page, app, shell, problems }) => {
  forgetFrameRefusals(problems);
  const long = "A line of the message that goes on for a while so that the conversation is long. ".repeat(12);
  const thread = Array.from({ length: 6 }, (_, i) =>
    row(`t${i}`, { thread_id: "t", received_at: ago((i + 1) * HOUR), from: i % 2 ? ADA : ANA, subject: "Re: The long one" }),
  );
  const others = Array.from({ length: 40 }, (_, i) => row(`o${i}`, { received_at: ago((i + 10) * HOUR) }));
  mailWorld(shell, { rows: [...thread, ...others] });
  answerBodies(shell, {}, { body_text: long });
  await openMail(page, app.url, shell, LOCAL_ONLY);
  // The thread's six messages are one row, beside the forty others.
  await expect(list(page).locator(".mrow")).toHaveCount(41);

  // The list, part way down.
  await scrollColumn(page, 600);
  await expect.poll(() => page.locator(".colscroll").evaluate((el) => el.scrollTop)).toBeGreaterThan(500);
  expect(await underTheClock(page)).toEqual([]);

  // A conversation, scrolled until its sender card sticks to the top.
  await scrollColumn(page, 0);
  await list(page).locator(".mrow").first().getByRole("button").click();
  await expect(page.locator(".conversation .turn")).toHaveCount(6);
  await expect(page.locator(".conversation-side")).toContainText("Ana Lima");
  await scrollColumn(page, 900);
  await expect.poll(() => page.locator(".colscroll").evaluate((el) => el.scrollTop)).toBeGreaterThan(800);
  const side = await page.locator(".conversation-side").boundingBox();
  const column = await page.locator(".colscroll").boundingBox();
  expect(Math.round(side!.y)).toBe(Math.round(column!.y));
  expect(await underTheClock(page)).toEqual([]);
});

async function openChat(page: Page, url: string, shell: Parameters<typeof openApp>[2], models = ["llama3.1:8b", "qwen3:8b"]) {
  shell
    .on("list_models", models)
    .on("chat_threads", [])
    .on("index_identity", { account: "acc-1", mailAccount: "acc-1", ownerEmails: ["ada@example.com"], mailbox: null });
  await openApp(page, url, shell, LOCAL_ONLY);
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^Chat/ }).click();
  await expect(page.locator(".convos")).toBeVisible();
  // Measured once the page has risen into place.
  await expect.poll(() => page.locator(".chat-shell").evaluate((el) => el.getAnimations().length)).toBe(0);
}

test("the chat keeps a column to read in, with its header on one line beside the list and the context", async ({ page, app, shell }) => {
  await openChat(page, app.url, shell);
  const chat = (await page.locator(".chat").boundingBox())!;
  const convos = (await page.locator(".convos").boundingBox())!;
  const rail = (await page.locator(".chat-rail").boundingBox())!;
  expect(chat.width).toBeGreaterThanOrEqual(560);
  // The list and the context share the column at its left, the list above.
  expect(convos.x + convos.width).toBeLessThanOrEqual(chat.x);
  expect(rail.x + rail.width).toBeLessThanOrEqual(chat.x);
  expect(rail.y).toBeGreaterThanOrEqual(convos.y + convos.height);

  // The model picker and where its model comes from stand on one line, level with the agent.
  const picker = page.getByRole("button", { name: "Which model answers this conversation" });
  await expect(picker).toHaveText("llama3.1:8b ▾");
  // The lines its text stands on (the text's own boxes, not those of the elements holding it).
  const oneLine = (sel: string) =>
    page.locator(sel).evaluate((el) => {
      const tops = new Set<number>();
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(n);
        for (const r of range.getClientRects()) if (r.width > 0) tops.add(Math.round(r.top));
      }
      return tops.size;
    });
  expect(await oneLine(".chat-model .chat-menu-button")).toBe(1);
  expect(await oneLine(".chat-origin")).toBe(1);
  const button = (await picker.boundingBox())!;
  const origin = (await page.locator(".chat-origin").boundingBox())!;
  const agent = (await page.locator(".chat-agent").boundingBox())!;
  for (const box of [origin, agent]) {
    const middle = box.y + box.height / 2;
    expect(middle).toBeGreaterThan(button.y);
    expect(middle).toBeLessThan(button.y + button.height);
  }
  const head = await page.locator(".chat-who").evaluate((el) => el.getBoundingClientRect().height);
  expect(head).toBeLessThan(59);

  // Send stands clear of the report button in the window's corner.
  const send = (await page.getByRole("button", { name: "Send" }).boundingBox())!;
  const report = (await page.getByRole("button", { name: "Report a problem" }).boundingBox())!;
  expect(send.x + send.width).toBeLessThan(report.x);
});

test("from 761 to 800 px wide the chat header's model line stays inside the window, its caret whole and the agent's name read", async ({ page, app, shell }) => {
  const long = "qwen3:30b-a3b-instruct-2507";
  for (const width of [761, 780, 800]) {
    await page.setViewportSize({ width, height: 700 });
    await openChat(page, app.url, shell, ["llama3.1:8b", long]);
    // The longest line the header holds: a model of this chat's own, with its reset.
    await page.getByRole("button", { name: "Which model answers this conversation" }).click();
    await page.getByRole("menuitemradio", { name: long }).click();
    await expect(page.locator(".chat-origin")).toHaveText("just this chat · reset");
    const out = await page.evaluate(() => {
      const chat = document.querySelector(".chat")!.getBoundingClientRect();
      const past = [...document.querySelectorAll<HTMLElement>(".chat-who *")]
        .filter((el) => {
          const r = el.getBoundingClientRect();
          return r.width > 0 && (r.right > Math.min(chat.right, innerWidth) + 0.5 || r.left < chat.left - 0.5);
        })
        .map((el) => el.className);
      const caret = document.querySelector(".chat-model .chat-menu-button > span[aria-hidden]")!.getBoundingClientRect();
      const button = document.querySelector(".chat-model .chat-menu-button")!.getBoundingClientRect();
      const name = document.querySelector<HTMLElement>(".chat-agent-name")!;
      return { past, caretWhole: caret.width > 0 && caret.right <= button.right + 0.5, nameCut: name.scrollWidth > name.clientWidth };
    });
    expect(out, `at ${width}px`).toEqual({ past: [], caretWhole: true, nameCut: false });
  }
});

test("a local answer's footer keeps its label apart from the button that hands it on", async ({ page, app, shell }) => {
  shell.on("chat_local_answer", { kind: "unread", text: "You have 3 unread messages.", summary: "counted unread", sources: [] }).on("chat_save", null);
  await openChat(page, app.url, shell);
  const composer = page.locator(".composer textarea");
  await composer.fill("How many unread?");
  await composer.press("Enter");
  const bar = page.locator(".turn-index");
  const ask = bar.getByRole("button", { name: "Ask llama3.1:8b" });
  await expect(ask).toBeVisible();
  const label = (await bar.locator("span").first().boundingBox())!;
  const button = (await ask.boundingBox())!;
  expect(button.x - (label.x + label.width)).toBeGreaterThanOrEqual(8);
});

test("the welcome of an empty conversation opens at its start, in the window's shortest height too", async ({ page, app, shell }) => {
  await page.setViewportSize({ width: 1140, height: 620 });
  shell.on("mail_accounts", [{ id: "acc-1", provider: "imap", address: "ada@example.com" }]);
  await openChat(page, app.url, shell);
  const transcript = page.locator(".chat-transcript");
  await expect(page.locator(".chat-empty h2")).toHaveText("Nothing asked of Ovel yet.");
  // The welcome is taller than the room it has here, and still reads from its first line.
  expect(await transcript.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
  expect(await transcript.evaluate((el) => el.scrollTop)).toBe(0);

  // So it does after a cleared conversation.
  shell.on("chat_local_answer", null).on("chat_save", null);
  shell.on("chat", (c) => {
    c.send("onEvent", { event: "token", data: { text: "Answer. ".repeat(400) } });
    c.send("onEvent", { event: "done", data: {} });
    c.ok(null);
  });
  await page.locator(".composer textarea").fill("Tell me a lot");
  await page.locator(".composer textarea").press("Enter");
  await expect(page.locator(".turn.is-assistant .bubble")).toContainText("Answer.");
  await expect.poll(() => transcript.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
  await page.getByRole("button", { name: "Clear" }).click();
  await expect(page.locator(".chat-empty h2")).toBeVisible();
  expect(await transcript.evaluate((el) => el.scrollTop)).toBe(0);
});

test("the Settings dialog keeps one height and its tabs one place, whatever the section holds", async ({ page, app, shell }) => {
  shell.on("pass_status", Array.from({ length: 12 }, (_, i) => ({
    key: `pass${i}`,
    says: `What pass ${i} does`,
    everySeconds: 600,
    lastRunAt: null,
    lastOutcome: null,
    lastOk: null,
    unfinishedSince: null,
    needsAuth: false,
    needsWindow: false,
  })));
  shell.on("background_reading", { pace: "gentle", state: "reading", says: "Reading.", minutesToday: 3 });
  shell.on("update_standing", { state: "current", version: "0.22.0" });
  // Without the dialog's entrance, whose movement would be measured too.
  await page.emulateMedia({ reducedMotion: "reduce" });
  await openApp(page, app.url, shell, LOCAL_ONLY);
  await page.locator(".railfoot").getByRole("button", { name: "Settings", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await expect(dialog.locator(".secdlg-pane")).toContainText("What pass 11 does");
  const tabs = dialog.getByRole("navigation", { name: "Settings" }).getByRole("button");
  const measure = async () => {
    const panel = (await dialog.locator(".modal-panel").boundingBox())!;
    const tab = (await tabs.last().boundingBox())!;
    return [Math.round(panel.y), Math.round(panel.height), Math.round(tab.y)];
  };
  const first = await measure();
  for (const name of ["About", "Debug", "Updates", "What Ovel files", "What Ovel does"]) {
    await tabs.getByText(name, { exact: true }).click();
    await expect(dialog.locator(".secdlg-pane")).toHaveAttribute("data-section", /.+/);
    expect(await measure(), name).toEqual(first);
  }
});
