// The Agents page on the stand-in back end: the roster, approving, the
// editor's checks and saves, the delete questions and the sync note.
import type { Page } from "@playwright/test";
import type { Call } from "../support/shellCore";
import type { StandIn } from "../support/standin";
import { expect, test } from "./fixtures";
import { openApp, postsArrived, SIGNED_IN } from "./sessions";
import { agentRow as row, COS } from "./taskWorld";

const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });


async function openAgents(page: Page, url: string, shell: StandIn) {
  await openApp(page, url, shell, SIGNED_IN);
  await rail(page).getByRole("button", { name: /^Agents/ }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "agents");
}

test("the roster in order with its facts, approving, and no Delete on the built-in agent", async ({ page, app, shell }) => {
  let rows = [
    COS,
    row("old", { name: "Scout", createdAt: "2026-02-01T00:00:00Z" }),
    row("new", {
      name: "Digger",
      tier: "reach",
      route: "claude",
      model: "claude-sonnet-5-5",
      canCreateAgents: true,
      createdBy: "ovel",
      approvedAt: null,
      createdAt: "2026-03-05T00:00:00Z",
    }),
  ];
  shell.on("agents_list", (c) => c.ok(rows));
  shell.on("task_list", []);
  let approve: (() => void) | null = null;
  shell.on("approve_agent", (c) => {
    approve = () => {
      rows = rows.map((r) => (r.id === c.args.id ? { ...r, approvedAt: "2026-03-14T09:00:00Z" } : r));
      c.ok(null);
    };
  });
  await openAgents(page, app.url, shell);

  await expect(page.locator(".agents-title")).toHaveText("Who works for you.");
  const names = page.locator(".agent-name");
  await expect(names).toHaveText(["Oveldefault", "Digger", "Scout"]);
  const digger = page.locator(".agent-row", { hasText: "Digger" });
  await expect(digger.locator(".agent-facts")).toHaveText("Mail and the web · Claude · Sonnet 5.5 · can hire · made by Ovel");
  await expect(digger.locator(".agent-prompt-line")).toHaveText("No prompt. Runs as the bare model.");
  await expect(page.locator(".agent-row").first().getByRole("button", { name: "Delete" })).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Approve" })).toHaveCount(1);

  await digger.hover();
  await digger.getByRole("button", { name: "Approve" }).click();
  await expect(digger.getByRole("button", { name: "Approving…" })).toBeDisabled();
  expect(shell.callsOf("approve_agent").map((c) => c.args)).toEqual([{ id: "new" }]);
  approve!();
  await expect(digger.locator(".agent-approve")).toHaveCount(0);

  await page.getByRole("button", { name: "Chat with Scout" }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "chat");
});

test("the editor: name clash, job rule, route and model, a failed save, and the two delete questions", async ({ page, app, shell }) => {
  const rows = [COS, row("a1", { name: "Scout", route: "claude", model: "claude-haiku-4-5" })];
  shell.on("agents_list", (c) => c.ok(rows));
  shell.on("task_list", []);
  let fail = true;
  shell.on("agents_create", (c) => {
    if (fail) return c.err("the index is closed");
    const draft = c.args.draft as { name: string; remit: string };
    rows.push(row("a2", { name: draft.name, remit: draft.remit, createdAt: "2026-03-10T00:00:00Z" }));
    c.ok(rows[2]);
  });
  shell.on("agents_update", (c) => c.ok(c.args.agent));
  shell.on("agents_archive", null);
  await openAgents(page, app.url, shell);

  // The palette's New agent opens a new agent's editor.
  await page.keyboard.press("Control+k");
  await page.getByRole("combobox", { name: "Search commands" }).fill("new agent");
  await page.keyboard.press("Enter");
  const editor = page.getByRole("dialog", { name: "New agent" });
  await expect(editor).toBeVisible();
  const name = editor.getByLabel("Name");
  await expect(name).toBeFocused();
  const create = editor.getByRole("button", { name: "Create" });
  await name.fill(" scout ");
  await expect(editor.getByText("You already have an agent called that.")).toBeVisible();
  await name.fill("Closer");
  await expect(create).toBeDisabled();
  await editor.getByLabel("Job").fill("  Closes deals ");
  await expect(create).toBeEnabled();
  await create.click();
  await expect(editor.getByRole("alert")).toHaveText("Couldn’t save: the index is closed");
  fail = false;
  await create.click();
  await expect(editor).toHaveCount(0);
  expect(shell.callsOf("agents_create")[1].args.draft).toMatchObject({ name: "Closer", remit: "Closes deals" });
  await expect(page.locator(".agent-name")).toHaveText(["Oveldefault", "Closer", "Scout"]);

  // An existing registry agent: its job may be empty; Claude → OpenAI clears the Claude model.
  const scout = page.locator(".agent-row", { hasText: "Scout" });
  await scout.hover();
  await scout.getByRole("button", { name: "Edit" }).click();
  const edit = page.getByRole("dialog", { name: "Edit Scout" });
  await edit.getByLabel("Job").fill("");
  const models = edit.getByRole("radiogroup", { name: "Model for this agent" });
  await expect(models.getByRole("radio", { name: "Haiku 4.5" })).toHaveAttribute("aria-checked", "true");
  await edit.getByRole("radiogroup", { name: "Which model runs this agent" }).getByRole("radio", { name: "OpenAI" }).click();
  await expect(models.getByRole("radio", { name: "Default" })).toHaveAttribute("aria-checked", "true");
  await edit.getByRole("radiogroup", { name: "Which model runs this agent" }).getByRole("radio", { name: "Ovel Cloud" }).click();
  await expect(edit.getByText("Ovel chooses its own model on the server.")).toBeVisible();
  await edit.getByRole("button", { name: "Save" }).click();
  await expect(edit).toHaveCount(0);
  expect(shell.callsOf("agents_update")[0].args.agent).toMatchObject({ id: "a1", remit: "", route: "ovel", model: null });

  // A registry agent retires; its question says so.
  await scout.hover();
  await scout.getByRole("button", { name: "Delete" }).click();
  const retire = page.getByRole("dialog", { name: "Retire Scout?" });
  await expect(retire).toContainText("It stops appearing and stops running.");
  await retire.getByRole("button", { name: "Keep" }).click();
  await expect(retire).toHaveCount(0);
  await scout.hover();
  await scout.getByRole("button", { name: "Delete" }).click();
  await page.getByRole("dialog", { name: "Retire Scout?" }).getByRole("button", { name: "Delete" }).click();
  await expect.poll(() => shell.callsOf("agents_archive").map((c) => c.args)).toEqual([{ id: "a1" }]);
});

test("a local agent's delete question, the local model pills, and the row actions at 900 px", async ({ page, app, shell }) => {
  await page.setViewportSize({ width: 900, height: 800 });
  shell.on("list_models", ["qwen3:8b"]);
  await openApp(page, app.url, shell);
  await rail(page).getByRole("button", { name: /^Agents/ }).click();
  await expect(page.locator(".agent-name")).toHaveText(["Oveldefault"]);
  await expect(page.locator(".agent-row-actions").first()).toHaveCSS("opacity", "1");

  await page.getByRole("button", { name: "New agent" }).click();
  const editor = page.getByRole("dialog", { name: "New agent" });
  await editor.getByLabel("Name").fill("Scout");
  await editor.getByLabel("Job").fill("Finds");
  await editor.getByRole("radiogroup", { name: "Model for this agent" }).getByRole("radio", { name: "qwen3:8b", exact: true }).click();
  await editor.getByRole("button", { name: "Create" }).click();
  await expect(editor).toHaveCount(0);
  const scout = page.locator(".agent-row", { hasText: "Scout" });
  await expect(scout.locator(".agent-facts")).toHaveText("qwen3:8b");
  await scout.getByRole("button", { name: "Delete" }).click();
  const question = page.getByRole("dialog", { name: "Delete Scout?" });
  await expect(question).toContainText("The prompt goes with it.");
  await question.getByRole("button", { name: "Delete" }).click();
  await expect(page.locator(".agent-name")).toHaveText(["Oveldefault"]);
});

test("the sync: its note, a failure's text, and Syncing… while it runs", async ({ page, app, shell }) => {
  shell.on("agents_list", [COS]);
  const answers: Call[] = [];
  shell.on("agents_sync", (c) => void answers.push(c));
  await openAgents(page, app.url, shell);
  const sync = page.getByRole("button", { name: /Sync with Ovel|Syncing…/ });
  const note = page.locator(".agents-sync-note");

  await sync.click();
  await expect(sync).toHaveText("Syncing…");
  await expect(sync).toBeDisabled();
  expect(shell.callsOf("agents_sync")[0].args).toEqual({ account: "org-1" });
  answers[0].ok({ pushed: 2, updated: 1, pulled: 0, alreadyThere: 3, notOurs: 0, trouble: ["Scout: refused"] });
  await expect(note).toHaveText("2 sent to Ovel · 1 edit(s) pushed · 3 already there · Scout: refused");
  await expect(sync).toHaveText("Sync with Ovel");

  await sync.click();
  await expect.poll(() => answers.length).toBe(2);
  answers[1].ok({ pushed: 0, updated: 0, pulled: 0, alreadyThere: 0, notOurs: 0, trouble: [] });
  await expect(note).toHaveText("Nothing to sync.");
  await sync.click();
  await expect.poll(() => answers.length).toBe(3);
  answers[2].err("could not reach Ovel: refused");
  await expect(note).toHaveText("could not reach Ovel: refused");
  await postsArrived(page, shell);
});
