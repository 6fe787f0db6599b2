// The Quests page on the stand-in back end: the list, starting a quest, one
// quest's detail with its controls, runs and outputs, and notice focus.
import type { Page } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { expect, test } from "./fixtures";
import { LOCAL_ONLY, NOTICE_EVENT, openApp, postsArrived, SIGNED_IN } from "./sessions";

const QUEST_EVENT = "ovel://quest";
const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });
const column = (page: Page) => page.locator(".colscroll");

async function openQuests(page: Page, url: string, shell: StandIn, session: unknown = SIGNED_IN) {
  await page.clock.install({ time: new Date("2026-03-14T09:00:00Z") });
  await openApp(page, url, shell, session);
  await rail(page).getByRole("button", { name: /^Quests/ }).click();
  await expect(column(page)).toHaveAttribute("data-view", "quests");
}

const baton = (over: Record<string, unknown> = {}) => ({ did: "Read 40 fund pages", found: "", nextAction: "Draft the notes", blocked: null, composed: false, ...over });
const quest = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  account: "org-1",
  goal: `Goal ${id}`,
  title: `Quest ${id}`,
  doneWhen: null,
  folder: `/home/ada/Work/quests/${id}`,
  status: "running",
  reason: null,
  baton: null,
  runs: 0,
  failures: 0,
  spentMs: 0,
  budgetMs: null,
  maxRuns: 10,
  nextAt: null,
  leasedUntil: null,
  createdAt: "2026-03-10T10:00:00Z",
  updatedAt: "2026-03-10T10:00:00Z",
  finishedAt: null,
  live: false,
  ...over,
});

test("without an account the page says so and reads nothing", async ({ page, app, shell }) => {
  await openQuests(page, app.url, shell, LOCAL_ONLY);
  await expect(column(page).locator(".quests-none")).toHaveText(
    "Quests belong to an account. Sign in, or connect a mailbox, and they will live here.",
  );
  await postsArrived(page, shell);
  expect(shell.callsOf("quest_list")).toEqual([]);
});

test("starting a quest from the empty page: the checks, the arguments and the failures", async ({ page, app, shell }) => {
  let list: unknown[] = [];
  shell.on("quest_list", (c) => c.ok(list));
  const answers: Array<(c: { ok: (v: unknown) => void; err: (v: unknown) => void }) => void> = [
    (c) => c.ok({ goal: "no id" }),
    (c) => {
      list = [quest("q9", { title: "Seed funds" })];
      c.ok(list[0]);
    },
  ];
  shell.on("quest_start", (c) => answers.shift()!(c));
  await openQuests(page, app.url, shell);

  await expect(page.locator(".quests-empty p")).toHaveText(/^Give Ovel a goal that takes more than one sitting/);
  await expect(page.locator(".quests-head").getByRole("button", { name: "Start a quest" })).toHaveCount(0);
  await page.locator(".quests-empty").getByRole("button", { name: "Start a quest" }).click();
  const dialog = page.getByRole("dialog", { name: "Start a quest" });
  await expect(dialog.locator(".quest-folder-line")).toHaveText(
    "Ovel works in a new folder in its own storage. Attach a folder first if you want the work to land with your files.",
  );
  const goal = dialog.getByLabel("Goal");
  await expect(goal).toBeFocused();
  const start = dialog.getByRole("button", { name: "Start quest" });
  await expect(start).toBeDisabled();
  await goal.fill("  Find the seed funds  ");
  await expect(start).toBeEnabled();
  const budget = dialog.getByLabel("Time budget");
  for (const bad of ["1.5", "0", "-3"]) {
    await budget.fill(bad);
    await expect(start).toBeDisabled();
    await expect(budget).toHaveAttribute("aria-invalid", "true");
  }
  await budget.fill("");
  await expect(budget).not.toHaveAttribute("aria-invalid");

  // Control+Enter starts; an answer that is not a quest is a failure.
  await dialog.getByLabel("Finished means").fill("   ");
  await dialog.getByLabel("Finished means").press("Control+Enter");
  await expect(dialog.locator(".quest-error")).toHaveText("Ovel started the quest but could not read it back.");
  expect(shell.callsOf("quest_start").map((c) => c.args)).toEqual([
    { account: "org-1", goal: "Find the seed funds", doneWhen: null, budgetMinutes: null, maxRuns: null, workspace: null },
  ]);
  await budget.fill("90");
  await start.click();
  await expect(dialog).toHaveCount(0);
  expect(shell.callsOf("quest_start")[1].args.budgetMinutes).toBe(90);
  await expect(page.locator(".quest-row.is-current .quest-row-title")).toHaveText("Seed funds");
  await expect(page.locator(".quest-row-line")).toHaveText("Starting.");
  await expect(page.locator(".quests-head").getByRole("button", { name: "Start a quest" })).toBeVisible();

  // Opened again, the fields are empty, and an attached folder names where the work lands.
  await page.locator(".quests-head").getByRole("button", { name: "Start a quest" }).click();
  await expect(dialog.getByLabel("Goal")).toHaveValue("");
});

test("the folder line names the attached folder", async ({ page, app, shell }) => {
  await page.addInitScript(() => localStorage.setItem("ovel.workspace", JSON.stringify("/home/ada/Work")));
  shell.on("attach_workspace", { path: "/home/ada/Work", docs: 0, readable: 0, readableCapped: false, claude: null });
  shell.on("quest_list", []);
  shell.on("quest_start", quest("q1"));
  await openQuests(page, app.url, shell);
  await page.locator(".quests-empty").getByRole("button", { name: "Start a quest" }).click();
  const dialog = page.getByRole("dialog", { name: "Start a quest" });
  await expect(dialog.locator(".quest-folder-line")).toHaveText("Ovel works in a new folder under /home/ada/Work/quests/.");
  await dialog.getByLabel("Goal").fill("g");
  await dialog.getByRole("button", { name: "Start quest" }).click();
  await expect(dialog).toHaveCount(0);
  expect(shell.callsOf("quest_start")[0].args.workspace).toBe("/home/ada/Work");
});

test("the list follows the back end, a notice focuses a quest once, and the detail's controls", async ({ page, app, shell }) => {
  let list: unknown[] = [
    quest("q1", { runs: 3, spentMs: 90 * 60_000, budgetMs: 120 * 60_000, baton: baton(), nextAt: "2026-03-16T14:05:00Z", failures: 1 }),
    quest("q2", { status: "stuck", reason: "Needs the deck password", live: true, baton: baton({ blocked: "The deck is locked", composed: true, found: "Two leads" }) }),
  ];
  let fail: string | null = null;
  shell.on("quest_list", (c) => (fail ? c.err(fail) : c.ok(list)));
  shell.on("quest_runs", (c) =>
    c.ok(
      c.args.id === "q2"
        ? [
            { n: 3, startedAt: "", finishedAt: "2026-03-14T08:55:00Z", ms: 90_000, outcome: "continue", excerpt: "Wrote two notes" },
            { n: 2, startedAt: "", ms: 45_000, outcome: "weird" },
          ]
        : [],
    ),
  );
  shell.on("quest_outputs", []);
  shell.on("quest_extend", null);
  shell.on("quest_stop", (c) => c.err("the quest is already stopped"));
  await openQuests(page, app.url, shell);

  const rows = page.locator(".quest-row");
  await expect(rows.locator(".quest-row-title")).toHaveText(["Quest q1", "Quest q2"]);
  await expect(rows.nth(0)).toHaveAttribute("aria-current", "true");
  await expect(rows.nth(0).locator(".quest-row-line")).toHaveText("Draft the notes");
  await expect(rows.nth(0).locator(".quest-row-use")).toHaveText("3 of 10 runs · 1 h 30 min of 2 h");
  await expect(rows.nth(1).locator(".quest-badge")).toHaveText("Working now");
  const detail = page.locator(".quest-detail");
  await expect(detail.getByRole("button")).toHaveText(["Pause", "Stop", "Open folder"]);
  await expect(detail.locator(".quest-facts").first()).toContainText("Used3 of 10 runs · 1 h 30 min of 2 h · 1 failed");
  await expect(detail.locator(".quest-facts").first()).toContainText("Next runMon 16 Mar, 14:05");
  await expect(detail.locator(".quest-runs .quest-quiet")).toHaveText("No runs yet.");
  await expect(detail.locator(".quest-made .quest-quiet")).toHaveText("Nothing in the folder yet.");

  // A notice without an id keeps the view; one with an id selects it, once.
  await shell.whenSubscribed(NOTICE_EVENT);
  await rail(page).getByRole("button", { name: /^Mail/ }).click();
  shell.emit(NOTICE_EVENT, "quest:");
  await postsArrived(page, shell);
  await expect(column(page)).toHaveAttribute("data-view", "mail");
  shell.emit(NOTICE_EVENT, "quest: q2 ");
  await expect(column(page)).toHaveAttribute("data-view", "quests");
  await expect(rows.nth(1)).toHaveAttribute("aria-current", "true");
  await expect(detail.locator(".quest-reason")).toHaveClass(/is-stuck/);
  await expect(detail.locator(".quest-controls").getByRole("button")).toHaveText(["Resume", "Add time", "Stop"]);
  await expect(detail.getByRole("button", { name: "Add time" })).toHaveAttribute("title", "30 more minutes and 5 more runs");
  const where = detail.getByRole("region", { name: "Where it got to" });
  await expect(where.locator("dt")).toHaveText(["Did", "Found", "Blocked", "Next"]);
  await expect(where.locator("dd")).toHaveText(["Read 40 fund pages", "Two leads", "The deck is locked", "Draft the notes (written by Ovel, not the run)"]);
  await expect(detail.locator(".quest-run")).toHaveText([
    "#3Kept going2 min · 5 minutes agoWrote two notes",
    "#2Failed45 s · at an unknown time",
  ]);
  await rows.nth(0).click();
  await expect(rows.nth(0)).toHaveAttribute("aria-current", "true");
  // The focus already applied is not applied again when the view comes back.
  await rail(page).getByRole("button", { name: /^Mail/ }).click();
  await rail(page).getByRole("button", { name: /^Quests/ }).click();
  await rows.nth(1).click();

  await detail.getByRole("button", { name: "Add time" }).click();
  await expect.poll(() => shell.callsOf("quest_extend").map((c) => c.args)).toEqual([{ id: "q2", minutes: 30, runs: 5 }]);
  await detail.getByRole("button", { name: "Stop" }).click();
  await expect(detail.locator(".quest-ask p")).toHaveText("Stop now? The run in progress ends here. A stopped quest cannot be resumed.");
  await detail.getByRole("button", { name: "Stop quest" }).click();
  await expect(detail.locator(".quest-error")).toHaveText("the quest is already stopped");
  await expect(detail.locator(".quest-ask")).toBeVisible();

  // ovel://quest reads the list again; a failed read keeps the old list.
  const before = shell.callsOf("quest_list").length;
  fail = "index closed";
  shell.emit(QUEST_EVENT, null);
  await expect(page.locator(".quests > .quest-error")).toHaveText("Ovel could not read your quests: index closed");
  expect(shell.callsOf("quest_list").length).toBeGreaterThan(before);
  await expect(rows).toHaveCount(2);
  fail = null;
  list = [quest("q2", { status: "paused", live: true })];
  shell.emit(QUEST_EVENT, null);
  await expect(rows).toHaveCount(1);
  await expect(page.locator(".quests > .quest-error")).toHaveCount(0);
  await expect(detail.locator(".quest-note")).toHaveText("The run already in progress will finish; no new one starts.");
  await expect(detail.locator(".quest-runs .quest-quiet")).toHaveCount(0);
});

test("outputs: names, buttons, a different action reads again, failures", async ({ page, app, shell }) => {
  shell.on("quest_list", [quest("q1", { status: "done" })]);
  shell.on("quest_runs", []);
  shell.on("quest_outputs", [
    { rel: "site/index.html", kind: "site", action: "open" },
    { rel: "reports/q3/summary.md", kind: "document", action: "edit" },
    { rel: "web/INDEX.HTML", kind: "site", action: "reveal" },
    { rel: "deck.key", kind: "deck", action: "open" },
  ]);
  shell.on("open_output", (c) => (c.args.rel === "deck.key" ? c.err("no application opens .key files") : c.ok(c.args.rel === "site/index.html" ? "reveal" : "edit")));
  shell.on("open_quest_folder", (c) => c.err("the folder is gone"));
  await openQuests(page, app.url, shell);

  const made = page.getByRole("region", { name: "What this quest made" });
  const out = made.locator(".quest-output");
  await expect(out).toHaveText([
    "SitesitePreview",
    "Documentsummary.md reports/q3Open in editor",
    "SitewebShow in folder",
    "Deckdeck.keyOpen",
  ]);
  await expect(out.nth(1).locator(".quest-output-name")).toHaveAttribute("title", "reports/q3/summary.md");
  await expect(page.locator(".quest-controls")).toHaveCount(0);

  const reads = shell.callsOf("quest_outputs").length;
  await out.nth(1).getByRole("button").click();
  await postsArrived(page, shell);
  expect(shell.callsOf("quest_outputs").length).toBe(reads);
  await out.nth(0).getByRole("button").click();
  await expect.poll(() => shell.callsOf("quest_outputs").length).toBe(reads + 1);
  expect(shell.callsOf("open_output")[1].args).toEqual({ folder: "/home/ada/Work/quests/q1", rel: "site/index.html" });
  await out.nth(3).getByRole("button").click();
  await expect(made.getByRole("alert")).toHaveText("no application opens .key files");
  await made.getByRole("button", { name: "Open folder" }).click();
  await expect(made.locator(".quest-error").first()).toHaveText("the folder is gone");
});

test("at 820 px the detail sits under the list", async ({ page, app, shell }) => {
  await page.setViewportSize({ width: 820, height: 900 });
  shell.on("quest_list", [quest("q1")]);
  shell.on("quest_runs", []);
  shell.on("quest_outputs", (c) => c.err("no folder"));
  await openQuests(page, app.url, shell);
  const list = await page.locator(".quests-list").boundingBox();
  const detail = await page.locator(".quest-detail").boundingBox();
  expect(detail!.y).toBeGreaterThanOrEqual(list!.y + list!.height);
  await expect(page.locator(".quest-made .quest-error")).toHaveText("no folder");
  await expect(page.locator(".quest-made .quest-quiet")).toHaveCount(0);
});
