// The task list and the task editor on the stand-in back end.
import { expect, test } from "./fixtures";
import { openApp, postsArrived, SIGNED_IN } from "./sessions";
import { cloudTask, openTasks, rail, row, storedRun, taskWorld } from "./taskWorld";

test("groups, marks, row lines, holders and run controls", async ({ page, app, shell }) => {
  taskWorld(shell, {
    tasks: [
      cloudTask("deck", { title: "Send the deck", status: "in_progress", priority: 1, due_date: "2026-03-15T10:00:00Z" }),
      cloudTask("live", { title: "Draft the memo" }),
      cloudTask("failed", { title: "Book the hall", status: "waiting" }),
      cloudTask("silent", { title: "Chase the invoice", description: "Ignored: the run line wins" }),
      cloudTask("described", { title: "Plan the offsite", description: "  Two days in May  " }),
      cloudTask("orphan", { title: "Old helper's task" }),
      cloudTask("gone", { title: "Ignore the spam", status: "dismissed" }),
    ],
    holders: [
      { taskId: "live", agentId: "scout" },
      { taskId: "failed", agentId: "scout" },
      { taskId: "silent", agentId: "scout" },
      { taskId: "orphan", agentId: "deleted" },
    ],
    runs: [
      storedRun("failed", { status: "error", error: null }),
      storedRun("silent", { output: "  \n" }),
      storedRun("live", { output: "\n\nFirst words\nmore" }),
    ],
  });
  await openTasks(page, app.url, shell);
  // Dismissed tasks count too: everything not done.
  await expect(rail(page).getByRole("button", { name: /^Tasks/ })).toHaveText("Tasks7");
  await expect(page.locator(".section-label")).toHaveText(["Open", "Doing", "Dismissed"]);
  await expect(page.getByRole("group", { name: "Filter by state" }).getByRole("button")).toHaveText([
    "All 7", "Open 4", "Doing 2", "Done 0", "Dismissed 1",
  ]);
  await expect(page.getByRole("group", { name: "Filter by who holds it" }).getByRole("button")).toHaveText([
    "Everyone", "Me 4", "Ovel 0", "Scout 3",
  ]);

  await expect(row(page, "Draft the memo").locator(".task-line")).toHaveText("First words");
  await expect(row(page, "Book the hall").locator(".task-line")).toHaveText("It could not finish.");
  await expect(row(page, "Chase the invoice").locator(".task-line")).toHaveText("It returned nothing.");
  await expect(row(page, "Plan the offsite").locator(".task-line")).toHaveText("Two days in May");
  await expect(row(page, "Send the deck").locator(".task-high")).toHaveText("high");
  await expect(row(page, "Send the deck").locator(".task-time")).toHaveAttribute(
    "aria-label",
    "tomorrow. Added 10 Mar, 09:00. Open to see why this task exists.",
  );
  // The deleted agent's task is the founder's and has no run control.
  await expect(row(page, "Old helper's task").locator(".task-holder")).toHaveText("MEYou");
  await expect(row(page, "Old helper's task").locator(".task-run")).toHaveText("");
  await expect(row(page, "Draft the memo").locator(".task-run")).toHaveText("Again");

  // A run streams into its row's line; Stop ends it.
  await row(page, "Draft the memo").getByRole("button", { name: "Again" }).click();
  const chat = await shell.next("chat");
  await expect(row(page, "Draft the memo").locator(".task-line")).toHaveText("Scout is working");
  await row(page, "Draft the memo").getByRole("button", { name: "Stop" }).click();
  await expect(row(page, "Draft the memo").locator(".task-line")).not.toHaveText("Scout is working");
  chat.ok(null);

  // The mark advances the state; dismissed goes back to open.
  shell.on("patch_task", (c) => c.ok(cloudTask(String(c.args.id), { ...(c.args.patch as object), title: "Ignore the spam", updated_at: "2026-03-14T09:01:00Z" })));
  const mark = page.getByRole("button", { name: "Ignore the spam. Dismissed. Click to advance." });
  await mark.click();
  await expect(page.getByRole("button", { name: "Ignore the spam. Open. Click to advance." })).toBeVisible();
  // Running an open task moved it to doing first.
  expect(shell.callsOf("patch_task").map((c) => c.args)).toEqual([
    { id: "live", patch: { status: "in_progress" }, ifMatch: "2026-03-10T09:00:00Z" },
    { id: "gone", patch: { status: "todo" }, ifMatch: "2026-03-10T09:00:00Z" },
  ]);
  await expect(page.getByRole("button", { name: "Send the deck. Doing. Click to advance." })).toBeVisible();
  await expect(page.locator(".section-label")).toHaveText(["Open", "Doing"]);

  // Filters, and the line when nothing is left.
  await page.getByRole("group", { name: "Filter by state" }).getByRole("button", { name: /^Done/ }).click();
  await expect(page.locator(".tasks-nomatch")).toHaveText("Nothing here matches that filter.");
});

test("a closed group stays closed after a reload; the loading and empty lines; a failed write", async ({ page, app, shell }) => {
  taskWorld(shell, { tasks: [cloudTask("a", { title: "Finished thing", status: "done" }), cloudTask("b", { title: "Open thing" })] });
  await openTasks(page, app.url, shell);
  await page.getByRole("button", { name: /^Done/, expanded: true }).click();
  await expect(row(page, "Finished thing")).toHaveCount(0);
  expect(await page.evaluate(() => localStorage.getItem("ovel.section.tasks.done"))).toBe("false");
  await page.reload();
  await rail(page).getByRole("button", { name: /^Tasks/ }).click();
  await expect(row(page, "Open thing")).toBeVisible();
  await expect(row(page, "Finished thing")).toHaveCount(0);

  shell.on("patch_task", (c) => c.err({ kind: "Stale", message: "Someone changed this task." }));
  const reads = shell.callsOf("tasks").length;
  await page.getByRole("button", { name: "Open thing. Open. Click to advance." }).click();
  await expect(page.getByRole("alert")).toContainText("Someone changed this task.");
  await expect.poll(() => shell.callsOf("tasks").length).toBe(reads + 1);
  await page.getByRole("button", { name: "Dismiss", exact: true }).click();
  await expect(page.getByRole("alert")).toHaveCount(0);

  shell.off("tasks");
  await page.reload();
  await rail(page).getByRole("button", { name: /^Tasks/ }).click();
  await expect(page.locator(".tasks-reading")).toHaveText("Reading your tasks…");
  (await shell.next("tasks")).ok({ tasks: [], next_cursor: null });
  await expect(page.locator(".notice-lead")).toHaveText(
    "No tasks yet. Ovel adds what it is sure your mail asks of you, and lists the rest under Suggested for you to decide.",
  );
  await expect(page.getByRole("group", { name: "Filter by state" })).toHaveCount(0);
});

test("the editor: new and edit, its keys, deadline buttons at a late hour, Delete, and the run panel beside an agent's draft", async ({ page, app, shell }) => {
  taskWorld(shell, {
    tasks: [cloudTask("t", { title: "Write the memo" })],
    holders: [{ taskId: "t", agentId: "scout" }],
    runs: [storedRun("t")],
  });
  // 23:30 on 28 March in London: the clocks go forward that night.
  await page.clock.install({ time: new Date("2026-03-28T23:30:00Z") });
  await openApp(page, app.url, shell, SIGNED_IN);
  await page.getByRole("button", { name: "New task" }).first().click();
  const dialog = page.getByRole("dialog");
  await expect(dialog.getByRole("heading")).toHaveText("New task");
  await expect(dialog).toContainText("Title is all you need. The rest can wait until it matters.");
  const add = dialog.getByRole("button", { name: "Add task" });
  await expect(add).toBeDisabled();
  await expect(dialog.getByRole("button", { name: "Delete" })).toHaveCount(0);
  await dialog.getByRole("button", { name: "Tomorrow" }).click();
  await expect(dialog.getByLabel("Deadline", { exact: true })).toHaveValue("2026-03-29");
  await dialog.getByRole("button", { name: "Next week" }).click();
  await expect(dialog.getByLabel("Deadline", { exact: true })).toHaveValue("2026-04-04");
  await dialog.getByRole("group", { name: "Priority" }).getByRole("button", { name: "High" }).click();
  const title = dialog.getByLabel("Title");
  await title.fill("Call the bank");
  const create = shell.next("create_task");
  await title.press("Enter");
  const created = await create;
  expect(created.args.task).toMatchObject({ title: "Call the bank", priority: 1, due_date: "2026-04-04T00:00:00.000Z" });
  created.ok(cloudTask(String((created.args.task as { id: string }).id), { title: "Call the bank", priority: 1 }));
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await rail(page).getByRole("button", { name: /^Tasks/ }).click();
  await expect(page.locator(".task-title")).toHaveText(["Call the bank", "Write the memo"]);

  // Edit: the run panel stands beside the form; its Discard clears only the draft's run.
  await row(page, "Write the memo").hover();
  await row(page, "Write the memo").getByRole("button", { name: "Quick edit “Write the memo”" }).click();
  await expect(dialog.getByRole("heading", { name: "Edit task" })).toBeVisible();
  await expect(dialog.locator(".run-label")).toHaveText("Scout wrote this");
  await dialog.getByRole("button", { name: "Discard" }).click();
  await expect(dialog.locator(".run-first")).toContainText("Scout can take a first pass at this.");
  expect(shell.callsOf("task_run_discard")).toHaveLength(0);
  await dialog.getByLabel("Title").fill("   ");
  await expect(dialog.getByRole("button", { name: "Save" })).toBeDisabled();
  await dialog.getByLabel("Title").fill("Write the Q3 memo");
  shell.on("patch_task", (c) => c.ok(cloudTask("t", { title: "Write the Q3 memo", updated_at: "2026-03-29T00:00:00Z" })));
  await dialog.getByLabel("Description").press("Control+Enter");
  await expect(page.getByRole("dialog")).toHaveCount(0);
  expect(shell.callsOf("patch_task")[0].args.patch).toEqual({ title: "Write the Q3 memo" });
  // The listed task keeps its run.
  await expect(row(page, "Write the Q3 memo").locator(".task-line")).toHaveText("# Q3 memo");

  // Delete dismisses.
  await row(page, "Write the Q3 memo").hover();
  await row(page, "Write the Q3 memo").getByRole("button", { name: /^Quick edit/ }).click();
  await dialog.getByRole("button", { name: "Delete" }).click();
  await postsArrived(page, shell);
  expect(shell.callsOf("patch_task")[1].args.patch).toEqual({ status: "dismissed" });
  expect(shell.callsOf("chain_clear").map((c) => c.args.taskId)).toContain("t");
});
