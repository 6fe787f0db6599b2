// The window at 570 by 430 (the window's own size at 200% zoom): every item
// of the rail can be scrolled to and pressed with the pointer, and reached
// and seen with the keyboard; the task view scrolls to its end; the chat
// fits the width it has.
import type { Locator, Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { openApp, SIGNED_IN } from "./sessions";
import { settled, tabWalk, unmet } from "./seen";
import { cloudTask, openTasks, storedRun, taskWorld } from "./taskWorld";
import { entry, ledgerWorld, openSuggested } from "./ledgerWorld";

test.use({ viewport: { width: 570, height: 430 } });

const rail = (page: Page) => page.locator(".rail");

/**
 * Scrolls with the wheel over `area` until `target` shows whole inside the
 * window and nothing lies over its middle, as a person would before
 * pressing it; fails when the wheel cannot bring it there.
 */
async function wheelTo(page: Page, area: Locator, target: Locator): Promise<{ x: number; y: number }> {
  const box = (await area.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, Math.min(box.y + box.height, 430) / 2);
  for (let turn = 0; turn < 20; turn++) {
    const place = await target.evaluate((el): { x: number; y: number } | { below: boolean } => {
      const r = el.getBoundingClientRect();
      // Within a pixel: layout places boxes at fractions of one.
      if (r.top < -1 || r.bottom > innerHeight + 1 || r.left < -1 || r.right > innerWidth + 1) return { below: r.top > 0 };
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const hit = document.elementFromPoint(x, y);
      return hit && (hit === el || el.contains(hit)) ? { x, y } : { below: true };
    });
    if ("x" in place) return place;
    await page.mouse.wheel(0, place.below ? 120 : -120);
    await page.waitForTimeout(50);
  }
  throw new Error(`the wheel over ${area} does not bring ${target} into the window`);
}

test("every item of the rail can be scrolled to and pressed, and the keyboard sees each", async ({ page, app, shell }) => {
  shell.on("gap_count", 2).on("mail_accounts", []);
  await openApp(page, app.url, shell, SIGNED_IN);
  await settled(page);
  const nav = page.getByRole("navigation", { name: "Ovel" });
  const items = await nav.getByRole("button").evaluateAll((els) => els.map((e) => (e.firstChild?.textContent ?? "").trim()));
  expect(items).toEqual(["Set up", "The day", "Mail", "Calendar", "Tasks", "Suggested", "Quests", "Chat", "People", "Artifacts", "Agents", "Questions", "Memory"]);

  const views = ["setup", "day", "mail", "calendar", "tasks", "suggested", "quests", "chat", "contacts", "artifacts", "agents", "gaps", "memory"];
  for (const [i, label] of items.entries()) {
    const at = await wheelTo(page, rail(page), nav.getByRole("button").nth(i));
    await page.mouse.click(at.x, at.y);
    await expect(page.locator(".colscroll"), label).toHaveAttribute("data-view", views[i]);
  }

  for (const name of ["Integrations", "Settings"]) {
    const at = await wheelTo(page, rail(page), rail(page).getByRole("button", { name, exact: true }));
    await page.mouse.click(at.x, at.y);
    await expect(page.getByRole("dialog"), name).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog")).toHaveCount(0);
  }

  const account = page.locator(".acct-row");
  const at = await wheelTo(page, rail(page), account);
  await page.mouse.click(at.x, at.y);
  const menu = page.locator(".acct-menu");
  await expect(menu).toBeVisible();
  // The whole menu can be read: its last line scrolls into the window.
  await wheelTo(page, menu, menu.locator(".acct-foot"));
  await page.keyboard.press("Escape");

  await page.locator(".rail-new").focus();
  const walk = await tabWalk(page);
  expect(walk.unseen).toEqual([]);
  // Every item of the rail, and what its foot holds, is among the stops: one
  // the keyboard cannot reach is never unseen.
  const required = [...items.map((i) => new RegExp(`^${i}`)), "Integrations", "Settings", /Ada Lovelace/, "Report a problem", "+ New task"];
  expect(unmet(walk, required), `met ${JSON.stringify(walk.met)}`).toEqual([]);
});

test("the task view scrolls to its end, each of its columns whole", async ({ page, app, shell }) => {
  taskWorld(shell, { tasks: [cloudTask("t1", { description: "Draft the memo. ".repeat(20) })], runs: [storedRun("t1")], holders: [{ taskId: "t1", agentId: "scout" }] });
  await openTasks(page, app.url, shell);
  await page.locator(".task-row").first().locator(".task-body").click();
  await expect(page.locator(".tv-title")).toHaveText("Task t1");
  await settled(page);
  const column = page.locator(".colscroll");
  // No column keeps part of itself out of sight behind a scroll of its own.
  const cut = await page.locator(".taskview > section").evaluateAll((els) =>
    els.filter((el) => el.scrollHeight > el.clientHeight + 1).map((el) => el.className),
  );
  expect(cut).toEqual([]);
  const sections = page.locator(".taskview > section");
  for (let i = 0; i < (await sections.count()); i++) {
    const last = sections.nth(i).locator(":scope > *").last();
    await wheelTo(page, column, last);
  }
});

test("the chat fits the width it has: nothing of it reaches past the window's edge", async ({ page, app, shell }) => {
  const turn = (role: string, text: string) => ({ role, text, model: role === "user" ? null : "qwen3:8b", ms: null, tools: null, proposals: null, error: false, stopped: false });
  shell
    .on("list_models", ["qwen3:8b"])
    .on("chat_threads", [{ id: "t1", account: "org-1", agentId: "ovel", title: "Who owes me", createdAt: "2026-03-14T08:00:00Z", updatedAt: "2026-03-14T08:05:00Z", turns: 2 }])
    .on("chat_turns", [turn("user", "Who hasn't replied?"), turn("assistant", "Ana has not replied about the lease.")]);
  await openApp(page, app.url, shell, SIGNED_IN);
  const at = await wheelTo(page, rail(page), page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^Chat/ }));
  await page.mouse.click(at.x, at.y);
  await page.locator(".convo-open", { hasText: "Who owes me" }).click();
  await expect(page.locator(".bubble")).toHaveCount(2);
  await settled(page);
  const past = await page.locator(".colscroll").evaluate((col) => {
    const edge = col.getBoundingClientRect();
    return [...col.querySelectorAll<HTMLElement>("*")]
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && (r.right > edge.right + 0.5 || r.left < edge.left - 0.5);
      })
      .map((el) => `${el.tagName.toLowerCase()}.${el.className}`);
  });
  expect(past).toEqual([]);
  // What the chat is for is there to be reached: the transcript, the field and Send.
  for (const target of [page.locator(".bubble").last(), page.locator(".composer textarea"), page.getByRole("button", { name: "Send" })]) {
    await wheelTo(page, page.locator(".colscroll"), target);
  }
});

test("Suggested in the small window: every lens and every control of its rows is seen when the keyboard reaches it, none under the report button", async ({ page, app, shell }) => {
  ledgerWorld(shell, {
    lenses: { mine: [entry("a"), entry("b", { dueRaw: "Friday" })] },
    counts: { suggestedMine: 2, decided: 3 },
    drafts: [{ obligationId: "a", state: "prepared", toEmail: "ana@example.com", subject: "Lease", body: "Yes.", reviewNote: "Check the date.", reason: null }],
  });
  await openSuggested(page, app.url, shell);
  await expect(page.locator(".entry")).toHaveCount(2);
  await settled(page);
  await page.locator(".rail-new").focus();
  const walk = await tabWalk(page);
  expect(walk.unseen).toEqual([]);
  expect(unmet(walk, [/^Your move/, /^Their move/, /^Everything/, /^Decided/, /^Add as task/, /^Done/, /^Not mine/, "Copy the reply", "Report a problem"])).toEqual([]);
});
