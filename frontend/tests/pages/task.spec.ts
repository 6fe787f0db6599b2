// The task view on the stand-in back end: where a task came from, its
// outputs, and the run panel.
import type { Page } from "@playwright/test";
import type { Call } from "../support/shellCore";
import { expect, test } from "./fixtures";
import { postsArrived } from "./sessions";
import { cloudTask, openTasks, row, storedRun, taskWorld } from "./taskWorld";

async function openTask(page: Page, title: string) {
  await row(page, title).locator(".task-body").click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "task");
  await expect(page.locator(".tv-title")).toHaveText(title);
}

const back = (page: Page) => page.getByRole("button", { name: "← Tasks" }).click();
const lines = (page: Page) => page.locator(".timeline .tl-text");

const message = (id: string, receivedAt: string, over: Record<string, unknown> = {}) => ({
  id,
  chainId: "c1",
  subject: `Re: deck ${id}`,
  fromEmail: "dana@example.com",
  fromName: "Dana",
  receivedAt,
  ...over,
});

test("the timeline of a filed ask, its undo, and each other origin", async ({ page, app, shell }) => {
  taskWorld(shell, {
    tasks: [
      cloudTask("filed", { title: "Send the deck", source: "email" }),
      cloudTask("linked", { title: "Linked ask" }),
      cloudTask("made", { title: "Made from mail", source: "email" }),
      cloudTask("maybe", { title: "Maybe from mail" }),
      cloudTask("manual", { title: "Typed by hand" }),
      cloudTask("lost", { title: "Lost origin", source: "email" }),
      cloudTask("broken", { title: "Broken origin" }),
    ],
  });
  const origins: Record<string, unknown> = {
    filed: { basis: "recorded", obligation_id: "ob1", by: "ovel" },
    linked: { basis: "recorded", obligation_id: "ob2", by: "ovel_link" },
    made: { basis: "promoted", message: { ...message("m9", "2026-03-09T08:00:00Z"), toEmails: [], body: "…" } },
    maybe: { basis: "possible", candidates: [message("c1", "2026-03-08T08:00:00Z", { subject: null, fromName: null })] },
    manual: { basis: "manual" },
    lost: { basis: "unknown" },
  };
  shell.on("task_origin", (c: Call) => (c.args.id === "broken" ? c.err("The index is busy.") : c.ok(origins[String(c.args.id)])));
  const messages = [1, 2, 3, 4, 5, 6, 7].map((n) => message(`m${n}`, `2026-03-0${n}T10:00:00Z`));
  shell.on("ledger_evidence", (c: Call) =>
    c.args.id === "ob1"
      ? c.ok({
          entry: { id: "ob1", evidenceMessageId: "m6", evidenceQuote: "Could you send the deck?", promotedAt: "2026-03-10T09:00:00Z" },
          decisions: [{ at: "2026-03-06T11:00:00Z", source: "ovel", verdict: "open" }],
          messages: [...messages].reverse(),
        })
      : c.ok(null),
  );
  await openTasks(page, app.url, shell);
  await openTask(page, "Send the deck");
  await expect(lines(page)).toHaveText([
    "Email from Dana · Re: deck m2",
    "Email from Dana · Re: deck m3",
    "Email from Dana · Re: deck m4",
    "Email from Dana · Re: deck m5",
    "Email from Dana · Re: deck m6Ovel found the ask here:Could you send the deck?",
    "Ovel found this in the conversation.",
    "Ovel added this to your tasks from Dana’s email. It was sure enough to do it without asking.",
    "Filed.",
    "Nothing else has happened yet. Hand it to an agent and the record continues here.",
  ]);
  // The evidence is read once the origin has answered, so only once the
  // timeline shows have both calls certainly arrived.
  expect(shell.callsOf("task_origin")[0].args).toEqual({
    id: "filed",
    title: "Send the deck",
    createdAt: "2026-03-10T09:00:00Z",
    source: "email",
  });
  expect(shell.callsOf("ledger_evidence")[0].args).toEqual({ id: "ob1", limit: 200 });
  await expect(page.locator(".tl-quote")).toHaveText("Could you send the deck?");

  // An e-mail event opens the message.
  await page.getByRole("button", { name: "Email from Dana · Re: deck m6" }).click();
  await expect(page.getByRole("dialog").getByRole("heading")).toHaveText("Re: deck m6");
  await page.keyboard.press("Escape");
  await expect(page.getByRole("dialog")).toHaveCount(0);

  // Undo: a failure keeps the button; an answer replaces it and reads the feed again.
  const undo = page.getByRole("button", { name: "Undo: Ovel shouldn’t have added this" });
  shell.on("undo_ovel_filing", (c: Call) => c.err("Ovel could not reach the server."));
  await undo.click();
  await expect(page.locator(".origin-undone")).toHaveText("Ovel could not reach the server.");
  await expect(undo).toBeVisible();
  shell.off("undo_ovel_filing");
  const reads = shell.callsOf("tasks").length;
  await undo.click();
  const call = await shell.next("undo_ovel_filing");
  await expect(page.getByRole("button", { name: "Undoing…" })).toBeDisabled();
  call.ok("removed");
  await expect(page.locator(".origin-undone")).toHaveText(
    "Removed from your tasks. The ask is back in Suggested, and Ovel won’t add it again.",
  );
  await expect(undo).toHaveCount(0);
  await expect.poll(() => shell.callsOf("tasks").length).toBe(reads + 1);

  const cases: Array<[string, string[]]> = [
    ["Linked ask", ["Filed."]],
    ["Made from mail", ["Email from Dana · Re: deck m9", "Ovel made this task from it.", "Filed."]],
    [
      "Maybe from mail",
      [
        "Ovel’s server did not record which email this came from. Possibly one of these, which contain the words of its title:",
        "Email from dana@example.com · (no subject) (possibly)",
        "Filed.",
      ],
    ],
    ["Typed by hand", ["You added this task yourself.", "Filed."]],
    ["Lost origin", ["Ovel made this from an email but did not record which one, and no email on this computer matches its title.", "Filed."]],
    ["Broken origin", ["Ovel did not record where this task came from.", "Filed."]],
  ];
  for (const [title, want] of cases) {
    await back(page);
    await openTask(page, title);
    await expect(lines(page)).toHaveText([...want, "Nothing else has happened yet. Hand it to an agent and the record continues here."]);
  }
  // The obligation the ledger no longer finds still offers its undo.
  await back(page);
  await openTask(page, "Linked ask");
  await expect(page.getByRole("button", { name: "Undo: these aren’t the same" })).toBeVisible();
  shell.on("undo_ovel_filing", "unlinked");
  await page.getByRole("button", { name: "Undo: these aren’t the same" }).click();
  await expect(page.locator(".origin-undone")).toHaveText("Unlinked. This task is untouched; the ask is back in Suggested.");
});

test("the founder's own task: one Give it to per agent, which hands it over and starts", async ({ page, app, shell }) => {
  taskWorld(shell, { tasks: [cloudTask("t", { title: "Mine for now" })] });
  shell.on("task_origin", { basis: "manual" });
  await openTasks(page, app.url, shell);
  await openTask(page, "Mine for now");
  await expect(page.locator(".tv-yours-lead")).toHaveText("This one is yours.");
  await expect(page.locator(".tv-give button")).toHaveText(["Give it to Ovel", "Give it to Scout"]);
  shell.on("patch_task", (c: Call) => c.ok(cloudTask("t", { title: "Mine for now", status: "in_progress", updated_at: "2026-03-14T09:05:00Z" })));
  await page.getByRole("button", { name: "Give it to Scout" }).click();
  const chat = await shell.next("chat");
  expect(shell.callsOf("task_delegate").map((c) => c.args)).toEqual([{ taskId: "t", agentId: "scout" }]);
  expect(shell.callsOf("patch_task")[0].args.patch).toEqual({ status: "in_progress" });
  await expect(page.locator(".run-label")).toHaveText("Scout is working");
  await expect(page.locator(".run-loading")).toHaveText("Loading the model…");
  chat.send("onEvent", { event: "token", data: { text: "# Plan\n\n| a | b |\n|---|---|\n| 1 | 2 |" } });
  await expect(page.locator(".run-work h1")).toHaveText("Plan");
  await expect(page.locator(".run-work table td")).toHaveText(["1", "2"]);
  await page.getByRole("button", { name: "Stop" }).click();
  await postsArrived(page, shell);
  expect(shell.callsOf("cancel_run").map((c) => c.args.runId)).toEqual([chat.args.runId]);
  chat.ok(null);
});

test("outputs: the name, the file it saves as, the folder, and a failure in both places", async ({ page, app, shell }) => {
  taskWorld(shell, {
    tasks: [cloudTask("t", { title: "Board memo: Q3/2026!" }), cloudTask("s", { title: "!!!" })],
    holders: [{ taskId: "t", agentId: "scout" }, { taskId: "s", agentId: "scout" }],
    runs: [storedRun("t", { output: "\n# Q3 memo\n\nText." }), storedRun("s", { output: "  \nPlain words" })],
  });
  shell.on("task_origin", { basis: "manual" });
  await openTasks(page, app.url, shell);
  await openTask(page, "Board memo: Q3/2026!");
  await expect(page.locator(".output-name")).toHaveText("Q3 memo");
  await expect(page.locator(".output-note")).toHaveText("17 chars · open");
  await page.locator(".output-row").click();
  const dialog = page.getByRole("dialog");
  await expect(dialog.locator(".modal-title")).toHaveText("Q3 memo");
  await expect(dialog.locator(".output-md h1")).toHaveText("Q3 memo");
  await expect(dialog).toContainText("17 characters · produced by Scout");
  const save = dialog.getByRole("button", { name: "Save", exact: true });
  await expect(save).toBeDisabled();
  await expect(save).toHaveAttribute("title", "Attach a folder to save this");
  await expect(page.locator(".tv-right")).toContainText("No folder attached.");
  await page.keyboard.press("Escape");

  // With a folder.
  shell.on("attach_workspace", { path: "/home/ada/Work", docs: 0, readable: 0, readableCapped: false, claude: true });
  await page.evaluate(() => localStorage.setItem("ovel.workspace", JSON.stringify("/home/ada/Work")));
  await page.reload();
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^Tasks/ }).click();
  await openTask(page, "Board memo: Q3/2026!");
  await expect(page.locator(".tv-chip")).toHaveText(["Work", "Claude is on call"]);
  await page.locator(".output-row").click();
  shell.on("save_draft", (c: Call) => c.err("The folder is read-only."));
  await dialog.getByRole("button", { name: "Save to Work" }).click();
  await expect(dialog.locator(".output-error")).toHaveText("The folder is read-only.");
  await expect(page.locator(".tv-right .output-error")).toHaveText("The folder is read-only.");
  shell.on("save_draft", (c: Call) => c.ok(`${c.args.path}/${c.args.name}`));
  await dialog.getByRole("button", { name: "Save to Work" }).click();
  await expect(dialog.getByRole("button", { name: "Saved to /home/ada/Work/board-memo-q3-2026.md" })).toBeVisible();
  expect(shell.callsOf("save_draft").at(-1)!.args).toEqual({
    path: "/home/ada/Work",
    name: "board-memo-q3-2026.md",
    content: "# Q3 memo\n\nText.",
  });
  await page.keyboard.press("Escape");
  await expect(page.locator(".output-note")).toHaveText("saved to /home/ada/Work/board-memo-q3-2026.md");

  await back(page);
  await openTask(page, "!!!");
  await expect(page.locator(".output-name")).toHaveText("Plain words");
  await page.locator(".output-row").click();
  await dialog.getByRole("button", { name: "Save to Work" }).click();
  await expect(dialog.getByRole("button", { name: "Saved to /home/ada/Work/draft.md" })).toBeVisible();
});

const assessment = (over: Record<string, unknown> = {}) => ({
  verdict: "advanced",
  work: "",
  sentence: "moved it forward",
  autoContinues: false,
  progressed: true,
  baton: null,
  evidence: { status: "done", reads: 0, documents: 0 },
  ...over,
});

test("the run panel: no run, a stored run's header and verdict, answering and asking", async ({ page, app, shell }) => {
  taskWorld(shell, {
    tasks: [
      cloudTask("fresh", { title: "Fresh task", status: "in_progress" }),
      cloudTask("asks", { title: "It asks back", status: "in_progress" }),
      cloudTask("plain", { title: "Plain run", status: "in_progress" }),
    ],
    holders: ["fresh", "asks", "plain"].map((taskId) => ({ taskId, agentId: "scout" })),
    runs: [
      storedRun("asks", {
        status: "stopped",
        assessment: JSON.stringify(
          assessment({
            verdict: "needs_followup",
            sentence: "needs an answer from you",
            evidence: { status: "needs_you", reads: 3, documents: 1, blocker: "The quarter" },
            baton: { did: "read", found: "x", blocked: "Which quarter?", nextAction: "Draft the memo", composed: true },
          }),
        ),
      }),
      storedRun("plain", { ms: null, output: "Short answer." }),
    ],
    models: null,
  });
  shell.on("task_origin", { basis: "manual" });
  await openTasks(page, app.url, shell);
  await openTask(page, "Fresh task");
  await expect(page.locator(".run-first")).toHaveText(
    "Scout can take a first pass at this. You get a draft to edit, not something sent on your behalf.",
  );
  await expect(page.getByRole("button", { name: "Have Scout do this" })).toBeDisabled();
  await expect(page.locator(".run-needs")).toHaveText("Needs Ollama running and a model installed.");

  await back(page);
  await openTask(page, "It asks back");
  await expect(page.locator(".run-label")).toHaveText("Scout wrote this");
  await expect(page.locator(".run-meta")).toHaveText("qwen3:8b · 12.3s · stopped");
  await expect(page.locator(".run-acts button")).toHaveText(["Copy", "Discard"]);
  await expect(page.locator(".run-verdict p")).toHaveText([
    "Scout needs an answer from you · read 3, wrote 1",
    "Blocked on: The quarter",
    "Asks: Which quarter?",
    "Next Draft the memo · carried from the last run",
  ]);
  await expect(page.locator(".timeline")).toContainText("Scout was stopped.");
  const box = page.getByLabel("Answer Scout");
  await expect(box).toHaveAttribute("placeholder", "Answer, and it carries on…");
  // Runs cannot start: the box waits.
  await expect(box).toBeDisabled();

  // A model comes up on focus.
  shell.on("list_models", ["qwen3:8b"]);
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect(box).toBeEnabled();
  await expect(page.locator(".run-acts button")).toHaveText(["Copy", "Again", "Discard"]);
  await box.fill("Q3, please");
  await box.press("Shift+Enter");
  await postsArrived(page, shell);
  expect(shell.callsOf("chat")).toHaveLength(0);
  const answered = shell.next("chat");
  await box.press("Enter");
  const run = await answered;
  const prompt = (run.args.messages as Array<{ content: string }>).at(-1)!.content;
  expect(prompt).toContain("Q3, please");
  await expect(page.locator(".run-label")).toHaveText("Scout is working");
  await expect(box).toHaveAttribute("placeholder", "Working…");
  await page.getByRole("button", { name: "Stop" }).click();
  run.ok(null);

  await back(page);
  await openTask(page, "Plain run");
  await expect(page.locator(".run-meta")).toHaveText("qwen3:8b");
  await expect(page.locator(".run-yours")).toHaveText("Yours to send. Nothing left this machine.");
  const ask = page.getByLabel("Ask Scout about this");
  await expect(ask).toHaveAttribute("placeholder", "Make it warmer, cut the last line…");
  await expect(page.getByRole("button", { name: "Ask", exact: true })).toBeDisabled();
  await ask.fill("Warmer?");
  const probe = shell.next("chat");
  await page.getByRole("button", { name: "Ask", exact: true }).click();
  const call = await probe;
  await expect(page.locator(".run-thread.is-live .run-msg.is-you")).toHaveText("Warmer?");
  call.send("onEvent", { event: "token", data: { text: "Warmer it is." } });
  call.send("onEvent", { event: "done", data: {} });
  call.ok(null);
  await expect(page.locator(".run-thread .run-msg.is-agent")).toHaveText("Warmer it is.Copy");
  await expect.poll(() => shell.callsOf("task_run_save").length).toBeGreaterThan(0);
  const saved = shell.callsOf("task_run_save").at(-1)!.args.run as { thread: string };
  expect(JSON.parse(saved.thread).map((m: { text: string }) => m.text)).toEqual(["Warmer?", "Warmer it is."]);
  await expect(page.locator(".timeline")).toContainText("you askedWarmer?");
});

test("the hold line reads the time left every 15 s, says any moment once passed, and drops the time on failure", async ({ page, app, shell }) => {
  taskWorld(shell, {
    tasks: [cloudTask("t", { title: "Keeps going", status: "in_progress" })],
    holders: [{ taskId: "t", agentId: "scout" }],
  });
  shell
    .on("task_origin", { basis: "manual" })
    .on("assess_run", assessment({ autoContinues: true, progressed: true }))
    .on("chain_state", { taskId: "t", noProgressRuns: 0, autoAttempts: 0, lastRunAt: null, nextAllowedAt: null, leasedUntil: null, attempts: 0, lastError: null })
    .on("chain_record", null)
    .on("chain_release", null)
    .on("wake_gate", { run: false, because: "It waits for the cooldown.", retryInMs: 40_000 });
  const asked: number[] = [];
  let failing = false;
  shell.on("relative_time", (c: Call) => {
    asked.push(Number(c.args.ms));
    if (failing) c.err("no clock");
    else c.ok("in 40 seconds");
  });
  await openTasks(page, app.url, shell);
  await openTask(page, "Keeps going");
  await page.clock.pauseAt(new Date("2026-03-14T09:10:00Z"));
  const chat = shell.next("chat");
  await page.getByRole("button", { name: "Have Scout do this" }).click();
  const call = await chat;
  call.send("onEvent", { event: "token", data: { text: "Done for now." } });
  call.send("onEvent", { event: "done", data: {} });
  call.ok(null);
  const hold = page.locator(".run-hold");
  await expect(hold).toHaveText("It waits for the cooldown. Trying again in 40 seconds.");
  expect(asked).toHaveLength(1);
  expect(asked[0]).toBeGreaterThan(39_000);
  await page.clock.runFor(15_000);
  await expect.poll(() => asked.length).toBe(2);
  failing = true;
  await page.clock.runFor(15_000);
  await expect(hold).toHaveText("It waits for the cooldown.");
  await page.clock.runFor(15_000);
  await expect(hold).toHaveText("It waits for the cooldown. Trying again any moment.");
});
