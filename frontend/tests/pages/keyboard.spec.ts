// The window from the keyboard alone: every control Tab reaches can be seen
// the moment it has the focus, and when a view takes away what held the
// focus (a row opened, a conversation closed, an entry ruled on), the focus
// goes where the founder's work goes on, not back to the top of the window.
import type { Page } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { expect, test } from "./fixtures";
import { entry, lenses, ledgerWorld, openSuggested, type Ledger } from "./ledgerWorld";
import { ADA, HOUR, ago, answerBodies, forgetFrameRefusals, list, mailWorld, openMail, row, rows } from "./mailWorld";
import { openApp, SIGNED_IN, SYNCED_EVENT } from "./sessions";
import { settled, tabWalk, unmet } from "./seen";
import { agentRow, cloudTask, COS, openTasks, storedRun, taskWorld } from "./taskWorld";

const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });

// The rail's items, which every view's walk must meet.
const RAIL = [
  /^Set up/,
  "The day",
  "Mail",
  "Calendar",
  /^Tasks/,
  /^Suggested/,
  "Quests",
  "Chat",
  "People",
  /^Artifacts/,
  /^Agents/,
  "Memory",
  "Integrations",
  "Settings",
  "Report a problem",
];

const VIEWS: Array<{
  name: string;
  open: (page: Page, url: string, shell: StandIn) => Promise<void>;
  /** The view's own controls the walk must meet, besides the rail's. */
  controls: Array<string | RegExp>;
}> = [
  {
    name: "Agents, with an agent waiting for approval",
    controls: ["Sync with Ovel", "New agent", "Chat with Ovel", "Chat with Scout", "Approve", "Edit", "Delete"],
    async open(page, url, shell) {
      shell.on("agents_list", [COS, agentRow("s", { name: "Scout", approvedAt: null, createdBy: "ovel" })]).on("task_list", []);
      await openApp(page, url, shell, SIGNED_IN);
      await rail(page).getByRole("button", { name: /^Agents/ }).click();
      await expect(page.locator(".agent-row")).toHaveCount(2);
    },
  },
  {
    name: "Suggested",
    controls: [
      /^Your move/,
      /^Their move/,
      /^Everything/,
      /^Decided/,
      /^Action a/,
      /^Action b/,
      /^Add as task/,
      /^Done/,
      /^Not mine/,
    ],
    async open(page, url, shell) {
      ledgerWorld(shell, { lenses: { mine: [entry("a"), entry("b")] }, counts: { suggestedMine: 2 } });
      await openSuggested(page, url, shell);
      await expect(page.locator(".entry")).toHaveCount(2);
    },
  },
  {
    name: "Mail",
    controls: [
      "Inbox",
      "Starred",
      "Sent",
      "Spam",
      "All mail",
      "Unread",
      "Attachments",
      /^Refresh/,
      "Search every message on this machine",
      "Search",
      /Subject m0/,
      /Subject m3/,
      "What “Downloaded” counts",
    ],
    async open(page, url, shell) {
      mailWorld(shell, { rows: rows(4) });
      await openMail(page, url, shell);
      await expect(list(page).locator(".mrow")).toHaveCount(4);
    },
  },
];

for (const view of VIEWS) {
  test(`${view.name}: every control the keyboard reaches is seen the moment it has the focus`, async ({ page, app, shell }) => {
    await view.open(page, app.url, shell);
    // The pointer rests away from every row, so that nothing shows by hover.
    await page.mouse.move(600, 5);
    await settled(page);
    const walk = await tabWalk(page);
    expect(walk.unseen).toEqual([]);
    // A control the keyboard cannot reach is never unseen: the walk must meet each.
    expect(unmet(walk, [...RAIL, ...view.controls]), `met ${JSON.stringify(walk.met)}`).toEqual([]);
  });
}

test("opening a conversation puts the focus on its subject; closing it gives the focus back to its row", async ({ page, app, shell, problems }) => {
  const thread = [
    row("t1-new", { thread_id: "t1", received_at: ago(HOUR), from: ADA, subject: "Re: Invoice" }),
    row("t2", { thread_id: "t2", received_at: ago(2 * HOUR), subject: "Lunch" }),
    row("t1-old", { thread_id: "t1", received_at: ago(3 * HOUR), subject: "Invoice" }),
  ];
  mailWorld(shell, { rows: thread });
  answerBodies(shell, {}, { body_text: "Paid." });
  await openMail(page, app.url, shell);
  const rowOf = (subject: string) => list(page).locator(".mrow", { hasText: subject }).getByRole("button");

  for (const close of ["Escape", "the back button"]) {
    await rowOf("Lunch").focus();
    await page.keyboard.press("Enter");
    await expect(page.locator(".conversation-subject")).toBeFocused();
    await expect(page.locator(".conversation-subject")).toHaveText("Lunch");
    if (close === "Escape") {
      await page.keyboard.press("Escape");
    } else {
      await page.keyboard.press("Shift+Tab");
      await expect(page.getByRole("button", { name: "← Inbox" })).toBeFocused();
      await page.keyboard.press("Enter");
    }
    await expect(rowOf("Lunch"), `closed by ${close}`).toBeFocused();
  }

  // A conversation that leaves the list takes its row with it: the focus
  // goes to the list's title.
  await rowOf("Re: Invoice").focus();
  await page.keyboard.press("Enter");
  await expect(page.locator(".conversation-subject")).toBeFocused();
  shell.on("index_mailbox", thread.filter((m) => m.thread_id !== "t1"));
  shell.emit(SYNCED_EVENT, null);
  await expect(page.locator(".conversation")).toHaveCount(0);
  await expect(page.locator(".mail-title")).toBeFocused();

  // Focus the founder put elsewhere stays there when the conversation closes.
  await rowOf("Lunch").focus();
  await page.keyboard.press("Enter");
  await page.getByRole("searchbox").focus();
  await page.getByRole("searchbox").fill("lunch");
  await page.keyboard.press("Enter");
  await expect(page.locator(".conversation")).toHaveCount(0);
  await expect(page.getByRole("searchbox")).toBeFocused();
  forgetFrameRefusals(problems);
});

test("after a ruling or a task added, and back from the evidence page, the focus stays with the entries", async ({ page, app, shell }) => {
  const world: Ledger = ledgerWorld(shell, {
    lenses: { mine: [entry("a"), entry("b"), entry("c")] },
    counts: { suggestedMine: 3 },
  });
  const mine = () => world.lenses!.mine!;
  shell.on("ledger_rule", (c) => {
    world.lenses!.mine = mine().filter((e) => e.id !== c.args.id);
    c.ok(null);
  });
  shell.on("obligation_to_task", (c) => {
    world.lenses!.mine = mine().map((e) => (e.id === c.args.id ? entry(e.id, { promotedTaskId: "t1", promotedBy: "founder" }) : e));
    c.ok("t1");
  });
  shell.on("ledger_evidence", (c) => c.ok({ entry: { ...entry(String(c.args.id)) }, decisions: [], messages: [] }));
  await openSuggested(page, app.url, shell);
  const entryOf = (id: string) => page.locator(`.entry[data-entry="${id}"]`);
  const opener = (id: string) => entryOf(id).locator(".entry-open");
  const press = async (id: string, action: string) => {
    await entryOf(id).getByRole("button", { name: action }).focus();
    await page.keyboard.press("Enter");
  };

  // Added as a task, the entry stays, without its button: the focus goes to the entry.
  await press("a", "Add as task");
  await expect(page.locator(".suggested-note")).toHaveText("Added as a task. It is on your task list now.");
  await expect(opener("a")).toBeFocused();

  // Done on the middle entry: the one after it takes its place, and the focus.
  await press("b", "Done");
  await expect(entryOf("b")).toHaveCount(0);
  await expect(opener("c")).toBeFocused();

  // Not mine on the last entry: the one before it.
  await press("c", "Not mine");
  await expect(entryOf("c")).toHaveCount(0);
  await expect(opener("a")).toBeFocused();

  // The evidence page takes the focus to its way back, and back is the entry.
  await page.keyboard.press("Enter");
  await expect(page.getByRole("button", { name: "← Suggested" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(opener("a")).toBeFocused();

  // The last entry gone, the chosen lens.
  await press("a", "Done");
  await expect(page.locator(".entry")).toHaveCount(0);
  await expect(lenses(page).getByRole("button", { name: /^Your move/ })).toBeFocused();
});

test("an agent's answer in a run can be copied from the keyboard, its Copy seen when it has the focus", async ({ page, app, shell }) => {
  const thread = JSON.stringify([
    { role: "user", text: "Warmer?" },
    { role: "assistant", text: "Warmer it is." },
  ]);
  taskWorld(shell, { tasks: [cloudTask("t1")], runs: [storedRun("t1", { thread })], holders: [{ taskId: "t1", agentId: "scout" }] });
  await openTasks(page, app.url, shell);
  await page.locator(".task-row").first().locator(".task-body").click();
  await expect(page.locator(".run-msg.is-agent")).toContainText("Warmer it is.");
  await page.mouse.move(600, 5);
  await settled(page);
  const copy = page.locator(".run-msg.is-agent .run-copy");
  for (let i = 0; i < 60 && !(await copy.evaluate((el) => el === document.activeElement)); i++) await page.keyboard.press("Tab");
  await expect(copy).toBeFocused();
  expect(await copy.evaluate((el) => getComputedStyle(el).opacity)).toBe("1");
});
