// The frame of the built front end: the rail and its counts, the palette,
// the keys, the notices, page notes and the set-up page's own opening.
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import {
  LOCAL_ONLY,
  NOTICE_EVENT,
  openApp,
  PASS_RAN_EVENT,
  postsArrived,
  SIGNED_IN,
} from "./sessions";

const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });
/** A rail item by its label, whatever its count (read out in words after a comma). */
const lens = (page: Page, label: string) => rail(page).getByRole("button", { name: new RegExp(`^${label}(, .+)?$`) });
/** The text of a rail item: its label and its count. */
const railText = (page: Page, label: string) => expect(lens(page, label));
const column = (page: Page) => page.locator(".colscroll");
const palette = (page: Page) => page.locator(".modal-panel.palette");
const identity = (over: Record<string, unknown> = {}) => ({
  account: "acc-1",
  mailAccount: "mail-1",
  ownerEmails: [],
  mailbox: null,
  ...over,
});

test("the rail shows the views in order, marks the current one and moves between them", async ({ page, app, shell }) => {
  shell.on("agents_list", [
    { id: "cos", account: "acc-1", name: "Ovel", role: "cos", remit: "Chief of staff", prompt: "", model: null, route: "default", tier: "corpus", canCreateAgents: true, parentId: null, depth: 0, createdBy: "founder", approvedAt: null, createdAt: "2026-09-01T00:00:00.000Z" },
    { id: "a2", account: "acc-1", name: "Scout", role: "worker", remit: "Finds", prompt: "", model: null, route: "local", tier: "corpus", canCreateAgents: false, parentId: "cos", depth: 1, createdBy: "founder", approvedAt: null, createdAt: "2026-09-02T00:00:00.000Z" },
  ]);
  shell.on("index_identity", identity());
  await openApp(page, app.url, shell, LOCAL_ONLY);
  // No folder is attached, so one set-up step is open already.
  await expect(rail(page).getByRole("button")).toHaveText([
    "Set up1", "The day", "Mail", "Calendar", "Tasks", "Suggested", "Quests", "Chat", "People", "Artifacts2", "Agents2", "Memory",
  ]);
  await expect(lens(page, "The day")).toHaveAttribute("aria-pressed", "true");
  // A count is read with what it counts.
  await expect(lens(page, "Agents")).toHaveAccessibleName("Agents, 2 agents");
  await expect(lens(page, "Set up")).toHaveAccessibleName("Set up, 1 step to do");
  await expect(lens(page, "Mail")).toHaveAccessibleName("Mail");
  await expect(column(page)).toHaveAttribute("data-view", "day");
  for (const region of [".app", ".rail", ".rail .id"]) await expect(page.locator(region)).toHaveAttribute("data-drag-region", "");

  await lens(page, "People").click();
  await expect(column(page)).toHaveAttribute("data-view", "contacts");
  await expect(lens(page, "People")).toHaveAttribute("aria-pressed", "true");
  await expect(lens(page, "The day")).toHaveAttribute("aria-pressed", "false");
  await expect(column(page).locator(".contacts .notice-lead")).toHaveText("This Ovel runs on your machine only.");
  // The rail's foot: the two dialogs' lenses and the account's name.
  await page.locator(".railfoot").getByRole("button", { name: "Settings" }).click();
  await expect(page.getByRole("dialog", { name: "Settings" })).toBeVisible();
  await expect(page.locator(".railfoot").getByRole("button", { name: "Settings" })).toHaveAttribute("aria-pressed", "true");
});

test("New task is offered when signed in, in the rail and the palette", async ({ page, app, shell }) => {
  await openApp(page, app.url, shell, SIGNED_IN);
  const newTask = page.locator(".rail-new");
  await expect(newTask).toHaveText("+ New task");
  await newTask.click();
  await expect(page.getByRole("dialog", { name: "Task" })).toBeVisible();
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+k");
  await page.getByRole("combobox", { name: "Search commands" }).fill("task");
  await expect(palette(page).getByRole("option", { name: "New task" })).toHaveCount(1);
});

test("local-only: no New task in the rail or the palette", async ({ page, app, shell }) => {
  await openApp(page, app.url, shell, LOCAL_ONLY);
  await expect(page.locator(".rail-new")).toHaveCount(0);
  await page.keyboard.press("Control+k");
  await page.getByRole("combobox", { name: "Search commands" }).fill("new");
  await expect(palette(page).getByRole("option")).toHaveText(["New board", "New doc", "New agent"]);
});

test("Ctrl+K and Command+K toggle the palette, which finds and runs commands", async ({ page, app, shell }) => {
  shell.on("list_models", ["qwen3:8b", "llama3.1:8b"]);
  await openApp(page, app.url, shell, LOCAL_ONLY);
  const field = page.getByRole("combobox", { name: "Search commands" });

  await page.keyboard.press("Control+k");
  await expect(field).toBeFocused();
  await expect(field).toHaveAttribute("placeholder", "Search for anything…");
  await expect(palette(page).locator(".palette-glyph")).toHaveText("Ctrl+K");
  await expect(palette(page).locator(".kbd")).toHaveText("esc");
  await page.keyboard.press("Control+K");
  await expect(palette(page)).toHaveCount(0);
  await page.keyboard.press("Meta+k");
  await expect(field).toBeFocused();

  // The chosen local model is marked current.
  await field.fill("ollama");
  await expect(palette(page).locator(".palette-heading")).toHaveText(["Run on"]);
  await expect(palette(page).getByRole("option")).toHaveText(["qwen3:8b", "llama3.1:8bcurrent"]);

  await field.fill("zzz");
  await expect(palette(page).locator(".palette-empty")).toHaveText("Nothing matches “zzz”.");
  await field.fill("new board");
  await expect(palette(page).locator(".palette-heading")).toHaveText(["Make"]);
  await expect(palette(page).getByRole("option")).toHaveText(["New board"]);
  await page.keyboard.press("Enter");
  await expect(palette(page)).toHaveCount(0);
  await expect(column(page)).toHaveAttribute("data-view", "artifacts");
  await expect(lens(page, "Artifacts")).toHaveAttribute("aria-pressed", "true");
  await railText(page, "Artifacts").toHaveText("Artifacts3");
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("ovel.artifacts")!));
  expect(stored.map((a: { kind: string; name: string }) => [a.kind, a.name])).toEqual([
    ["folder", "Strategy"],
    ["canvas", "Scratch board"],
    ["canvas", "Untitled board"],
  ]);
  expect(await page.evaluate(() => JSON.parse(localStorage.getItem("ovel.openArtifact")!))).toBe(stored[2].id);

  // Reopened, the query is gone; arrows move the highlight and a click chooses.
  await page.keyboard.press("Control+k");
  await expect(field).toHaveValue("");
  await field.fill("go to");
  await expect(palette(page).locator(".is-highlighted")).toHaveText("Set up");
  await page.keyboard.press("ArrowDown");
  await expect(palette(page).locator(".is-highlighted")).toHaveText("The day");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ArrowUp");
  await expect(palette(page).locator(".is-highlighted")).toHaveText("Memory");
  await palette(page).getByRole("option", { name: "Calendar" }).click();
  await expect(column(page)).toHaveAttribute("data-view", "calendar");
});

test("Escape inside a dialog is the dialog's; outside one it only takes the focus out of a field", async ({ page, app, shell }) => {
  await openApp(page, app.url, shell, LOCAL_ONLY);
  await page.locator(".railfoot").getByRole("button", { name: "Integrations" }).click();
  const dialog = page.getByRole("dialog", { name: "Integrations" });
  await expect(dialog).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);

  await page.keyboard.press("Control+k");
  await expect(page.getByRole("combobox", { name: "Search commands" })).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(palette(page)).toHaveCount(0);

  await page.evaluate(() => {
    const input = document.createElement("input");
    input.id = "probe";
    document.querySelector(".col")!.append(input);
    input.focus();
  });
  await expect(page.locator("#probe")).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(page.locator("#probe")).not.toBeFocused();
});

test("Questions shows only with open questions; Suggested counts the founder's and drops an answer for a changed key", async ({ page, app, shell }) => {
  shell.on("index_identity", identity()).on("gap_count", 0);
  await openApp(page, app.url, shell, LOCAL_ONLY);
  // The rail and the day page each read the counts for the first key.
  const first = [await shell.next("ledger_counts"), await shell.next("ledger_counts")];
  expect(first.map((c) => c.args)).toEqual([{ account: "mail-1" }, { account: "mail-1" }]);
  await expect(lens(page, "Memory")).toBeVisible();
  await expect(lens(page, "Questions")).toHaveCount(0);

  // The identity changes after a pass: the count for the old key no longer counts.
  shell.on("index_identity", identity({ mailAccount: "mail-2" }));
  shell.emit(PASS_RAN_EVENT, {});
  const second = [await shell.next("ledger_counts"), await shell.next("ledger_counts")];
  expect(second.map((c) => c.args)).toEqual([{ account: "mail-2" }, { account: "mail-2" }]);
  for (const c of second) c.ok({ suggestedMine: 4, suggested: 9 });
  await railText(page, "Suggested").toHaveText("Suggested4");
  for (const c of first) c.ok({ suggestedMine: 7 });
  await shell.delivered();
  await railText(page, "Suggested").toHaveText("Suggested4");

  // Every view change reads the counts again.
  shell.on("ledger_counts", { suggestedTheirs: 3 }).on("gap_count", 2);
  await lens(page, "Mail").click();
  await railText(page, "Suggested").toHaveText("Suggested");
  await railText(page, "Questions").toHaveText("Questions2");
  await lens(page, "Questions").click();
  await expect(column(page)).toHaveAttribute("data-view", "gaps");

  // The founder stays on the page: a pass that changes the ledger fills the
  // count all the same, one that does not asks nothing.
  await postsArrived(page, shell);
  const asked = shell.callsOf("ledger_counts").length;
  shell.emit(PASS_RAN_EVENT, ["mail", "3 new from your mailboxes"]);
  await postsArrived(page, shell);
  expect(shell.callsOf("ledger_counts")).toHaveLength(asked);
  shell.on("ledger_counts", { suggestedMine: 6 });
  shell.emit(PASS_RAN_EVENT, ["triage", "2 kept of 5"]);
  await railText(page, "Suggested").toHaveText("Suggested6");
  await expect(lens(page, "Suggested")).toHaveAccessibleName("Suggested, 6 asks for you to decide");
  await expect(column(page)).toHaveAttribute("data-view", "gaps");
});

test("notices open mail, a conversation or Settings", async ({ page, app, shell }) => {
  await openApp(page, app.url, shell, LOCAL_ONLY);
  await shell.whenSubscribed(NOTICE_EVENT);
  const settings = page.getByRole("dialog", { name: "Settings" });

  await page.locator(".railfoot").getByRole("button", { name: "Settings" }).click();
  await expect(settings).toBeVisible();
  shell.emit(NOTICE_EVENT, "thread:abc");
  await expect(settings).toHaveCount(0);
  await expect(column(page)).toHaveAttribute("data-view", "mail");
  // The mail page took the thread: it looks for it in All mail.
  await expect.poll(() => shell.callsOf("index_mailbox").some((c) => JSON.stringify(c.args.filter) === "{}")).toBe(true);

  shell.emit(NOTICE_EVENT, "settings:");
  await expect(settings.locator(".secdlg-pane")).toHaveAttribute("data-section", "notifications");
  await page.keyboard.press("Escape");
  await expect(settings).toHaveCount(0);

  // A thread without an id is ignored; mail alone closes Settings and shows mail.
  await lens(page, "Calendar").click();
  shell.emit(NOTICE_EVENT, "thread:");
  shell.emit(NOTICE_EVENT, "settings:filing");
  await expect(settings.locator(".secdlg-pane")).toHaveAttribute("data-section", "filing");
  await expect(column(page)).toHaveAttribute("data-view", "calendar");
  shell.emit(NOTICE_EVENT, "mail");
  await expect(settings).toHaveCount(0);
  await expect(column(page)).toHaveAttribute("data-view", "mail");

  shell.emit(NOTICE_EVENT, "quest:q-7");
  await expect(column(page)).toHaveAttribute("data-view", "quests");
});

test("each view change notes the page, and a failed note is of no consequence", async ({ page, app, shell }) => {
  shell.on("note_view", (c) => c.err("Command note_view not found"));
  await openApp(page, app.url, shell, LOCAL_ONLY);
  await lens(page, "Mail").click();
  await lens(page, "Agents").click();
  await page.keyboard.press("Control+k");
  await page.getByRole("combobox", { name: "Search commands" }).fill("memory");
  await page.keyboard.press("Enter");
  await expect(column(page)).toHaveAttribute("data-view", "memory");
  await expect.poll(() => shell.callsOf("note_view").map((c) => c.args.view)).toEqual(["day", "mail", "agents", "memory"]);
});

test("the set-up page opens by itself once, and only from the day", async ({ page, app, shell }) => {
  // Every fact known, with steps open: no folder, no route ready, no mailbox, no reader.
  shell
    .on("ai_config", (c) => c.err("Command ai_config not found"))
    .on("model_routes", [{ route: "local", ready: false, why: "Ollama is not running", models: [] }])
    .on("mail_accounts", [])
    .on("ollama_status", { installed: false, running: false, model: null, canInstall: true, remote: false, error: null, work: null });
  await openApp(page, app.url, shell, LOCAL_ONLY);
  await expect(column(page)).toHaveAttribute("data-view", "setup");
  await expect(lens(page, "Set up")).toHaveAttribute("aria-pressed", "true");
  await railText(page, "Set up").toHaveText("Set up4");
  await lens(page, "The day").click();
  await expect(column(page)).toHaveAttribute("data-view", "day");
  // More answers, the same facts: it stays where the founder went.
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect.poll(() => shell.callsOf("ollama_status").length).toBeGreaterThan(1);
  await postsArrived(page, shell);
  await expect(column(page)).toHaveAttribute("data-view", "day");
});

test("the set-up page does not open over another view", async ({ page, app, shell }) => {
  shell
    .on("ai_config", (c) => c.err("Command ai_config not found"))
    .on("model_routes", [{ route: "local", ready: true, why: null, models: ["qwen3:8b"] }])
    .on("mail_accounts", []);
  await openApp(page, app.url, shell, LOCAL_ONLY);
  await lens(page, "Mail").click();
  const reader = { installed: true, running: false, model: null, canInstall: true, remote: false, error: null, work: null };
  (await shell.next("ollama_status")).ok(reader);
  shell.on("ollama_status", reader);
  await railText(page, "Set up").toHaveText("Set up3");
  await postsArrived(page, shell);
  await expect(column(page)).toHaveAttribute("data-view", "mail");
  await lens(page, "The day").click();
  await postsArrived(page, shell);
  await expect(column(page)).toHaveAttribute("data-view", "day");

  // Dismissed, it leaves the rail and the palette still finds it.
  await page.evaluate(() => localStorage.setItem("ovel.setupDismissed", "true"));
  await page.reload();
  await expect(page.locator(".app .rail")).toBeVisible();
  await expect(lens(page, "Set up")).toHaveCount(0);
  await page.keyboard.press("Control+k");
  await page.getByRole("combobox", { name: "Search commands" }).fill("onboarding");
  await expect(palette(page).getByRole("option")).toHaveText(["Set up3 still to do"]);
});

test("the weather reaches the backdrop, and its failure is a clear sky", async ({ page, app, shell }) => {
  shell.on("weather", { state: "rain", place: "London", code: 61, windKph: 12 });
  await openApp(page, app.url, shell, LOCAL_ONLY);
  await expect(page.locator("html")).toHaveAttribute("data-weather", "rain");
  shell.on("weather", (c) => c.err("city not found"));
  await page.reload();
  await expect(page.locator(".app .rail")).toBeVisible();
  await expect(page.locator("html")).toHaveAttribute("data-weather", "clear");
});

test("marked regions drag the window; their controls and children do not", async ({ page, app, shell }) => {
  shell.on("plugin:window|start_dragging", null).on("plugin:window|internal_toggle_maximize", null);
  await openApp(page, app.url, shell, LOCAL_ONLY);
  const drags = () => shell.callsOf("plugin:window|start_dragging").length;
  const box = (await page.locator(".rail").boundingBox())!;
  // The rail's empty stretch between the lenses and its foot.
  await page.mouse.move(box.x + box.width / 2, box.y + box.height - 160);
  await page.mouse.down();
  await page.mouse.up();
  await expect.poll(drags).toBe(1);
  await lens(page, "Mail").click();
  await page.locator(".rail .id img").filter({ visible: true }).click();
  await postsArrived(page, shell);
  expect(drags()).toBe(1);
  await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height - 160);
  await expect.poll(() => shell.callsOf("plugin:window|internal_toggle_maximize").length).toBe(1);
});

test("a column that must not scroll is put back to the top", async ({ page, app, shell }) => {
  await openApp(page, app.url, shell, LOCAL_ONLY);
  const tall = () =>
    page.evaluate(() => {
      const filler = document.createElement("div");
      filler.style.height = "4000px";
      document.querySelector(".col")!.append(filler);
      const col = document.querySelector<HTMLElement>(".colscroll")!;
      col.scrollTop = 300;
      return new Promise<number>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(col.scrollTop))));
    });
  expect(await tall()).toBe(300);
  await lens(page, "Chat").click();
  await expect(column(page)).toHaveAttribute("data-view", "chat");
  await expect(column(page).locator(".col")).toBeVisible();
  expect(await tall()).toBe(0);
});

test("the local models are read again on focus, and a chat on this machine chooses its model", async ({ page, app, shell }) => {
  shell.on("list_models", ["qwen3:8b", "llama3.1:8b"]).on("ai_config", (c) => c.err("Command ai_config not found"));
  await openApp(page, app.url, shell, LOCAL_ONLY);
  const models = async () => {
    await page.keyboard.press("Control+k");
    await page.getByRole("combobox", { name: "Search commands" }).fill("ollama");
    const texts = await palette(page).getByRole("option").allTextContents();
    await page.keyboard.press("Escape");
    await expect(palette(page)).toHaveCount(0);
    return texts;
  };
  // With something on the board, the ask field is open exactly while the frame says a model can answer.
  await lens(page, "Artifacts").click();
  await column(page).getByRole("button", { name: "Note", exact: true }).click();
  const askField = column(page).locator(".art-askfield");
  await expect(askField).toBeEnabled();
  expect(await models()).toEqual(["qwen3:8b", "llama3.1:8bcurrent"]);

  // The configuration runs chat here on qwen3: that becomes the chosen model.
  const chatHere = { id: "chat", label: "Chat", blurb: "", route: "local", model: "qwen3:8b", allowed: ["local"], needsChoice: false };
  shell.on("ai_config", { actions: [chatHere], claude: null, openai: null });
  // A failed listing keeps the list but says the server is down: nothing can start.
  shell.on("list_models", (c) => c.err("could not reach the local model server"));
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect(askField).toBeDisabled();
  expect(await models()).toEqual(["qwen3:8bcurrent", "llama3.1:8b"]);
});
