// Every text of the frame and of the views that sit on the time-of-day sky
// reads against the ground it is drawn on, at every hour and in every
// weather (see contrast.ts for what is read and what each text must meet).
// The frame, the day, the chat and the set-up page are read under every
// sky; the other views, whose texts use the same colours on the same sky,
// under each ground once.
import type { Page } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { EACH_GROUND, EVERY_SKY, shortfalls, type Skies } from "./contrast";
import { expect, test } from "./fixtures";
import { entry, ledgerWorld } from "./ledgerWorld";
import { mailWorld, rows } from "./mailWorld";
import { LOCAL_ONLY, openApp, SIGNED_IN } from "./sessions";
import { agentRow, cloudTask, COS, storedRun, taskWorld } from "./taskWorld";

const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });
const show = async (page: Page, item: RegExp, view: string) => {
  await rail(page).getByRole("button", { name: item }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", view);
};

const BRIEF_SCOPES = { ...SIGNED_IN, account: { ...SIGNED_IN.account, scopes: [...SIGNED_IN.account.scopes, "ovel.brief.read"] } };

const turn = (role: string, text: string, over: Record<string, unknown> = {}) => ({
  role,
  text,
  model: null,
  ms: null,
  tools: null,
  proposals: null,
  error: false,
  stopped: false,
  ...over,
});

const VIEWS: Array<{ name: string; skies: Skies; open: (page: Page, url: string, shell: StandIn) => Promise<void> }> = [
  {
    name: "the frame and the day",
    skies: EVERY_SKY,
    async open(page, url, shell) {
      shell
        .on("prepared_list", [{ obligationId: "a", state: "prepared", toEmail: "ana@x.com", subject: "Lease" }])
        .on("ledger_list", [entry("a"), entry("b", { evidenceQuote: "please sign it", dueRaw: "Friday" })])
        .on("index_chains", [{ id: "c1", title: "Lease", lastMessageAt: "2026-03-14T08:10:00Z", summary: "Ana wants it back.", messageCount: 3 }])
        .on("index_stats", { chains: 5, extractedChains: 3 })
        .on("mail_progress", { account: null, read: { done: 0, total: 0 } })
        .on("brief", {
          id: "b1",
          for_date: "2026-03-14",
          headline: "Three **things** today",
          content: "Ana wants the **lease**.",
          generated_at: "2026-03-14T06:30:00Z",
          is_today: true,
          coverage: { mail: { reading: "complete" } },
        });
      await openApp(page, url, shell, BRIEF_SCOPES);
      await expect(page.locator(".spine-row")).toHaveCount(3);
    },
  },
  {
    name: "the chat, with a conversation open",
    skies: EVERY_SKY,
    async open(page, url, shell) {
      const sources = [{ kind: "message", id: "m1", label: "Lease", when: "2026-03-10T00:00:00Z" }];
      shell
        .on("list_models", ["qwen3:8b"])
        .on("chat_threads", [
          { id: "t1", account: "org-1", agentId: "ovel", title: "Who owes me", createdAt: "2026-03-14T08:00:00Z", updatedAt: "2026-03-14T08:05:00Z", turns: 4 },
        ])
        .on("chat_turns", [
          turn("user", "Who hasn't replied?"),
          turn("assistant", "Ana has not replied about the **lease**.", {
            model: "index",
            ms: 3,
            tools: JSON.stringify([{ name: "search_mail", summary: "searched", ok: true, sources }]),
          }),
          turn("user", "Draft a chase"),
          turn("assistant", "Here is a draft:\n\n> Dear Ana, could you send the lease?", { model: "qwen3:8b", ms: 900 }),
        ]);
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Chat/, "chat");
      await page.locator(".convo-open", { hasText: "Who owes me" }).click();
      await expect(page.locator(".bubble")).toHaveCount(4);
    },
  },
  {
    name: "the set-up page, a step done",
    skies: EVERY_SKY,
    async open(page, url, shell) {
      shell.on("mail_accounts", [{ id: "a1" }]).on("ollama_status", {
        installed: true,
        running: true,
        model: "llama3.1:8b",
        canInstall: true,
        remote: false,
        error: null,
        work: null,
      });
      await openApp(page, url, shell, LOCAL_ONLY);
      await show(page, /^Set up/, "setup");
      await expect(page.locator(".setup-step[data-state='done'] .setup-mark").first()).toHaveText("✓");
    },
  },
  {
    name: "the mailbox",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      mailWorld(shell, { rows: rows(12) });
      await openApp(page, url, shell, LOCAL_ONLY);
      await show(page, /^Mail/, "mail");
      await expect(page.locator(".mrow")).toHaveCount(12);
    },
  },
  {
    name: "Suggested",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      ledgerWorld(shell, { lenses: { mine: [entry("a"), entry("b", { dueRaw: "Friday" })] }, counts: { suggestedMine: 2 } });
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Suggested/, "suggested");
      await expect(page.locator(".entry")).toHaveCount(2);
    },
  },
  {
    name: "Agents, an agent waiting for approval under the pointer",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      shell.on("agents_list", [COS, agentRow("s", { name: "Scout", approvedAt: null, createdBy: "ovel" })]).on("task_list", []);
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Agents/, "agents");
      await page.locator(".agent-row", { hasText: "Scout" }).hover();
      await expect(page.getByRole("button", { name: "Approve" })).toBeVisible();
    },
  },
  {
    name: "a task with its run",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      taskWorld(shell, { tasks: [cloudTask("t1")], runs: [storedRun("t1")], holders: [{ taskId: "t1", agentId: "scout" }] });
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Tasks/, "tasks");
      await page.locator(".task-row").first().locator(".task-body").click();
      await expect(page.locator(".tv-title")).toHaveText("Task t1");
      await expect(page.locator(".run-label")).toBeVisible();
    },
  },
];

for (const view of VIEWS) {
  test(`${view.name}: every text reads on its ground under every sky it can sit under`, async ({ page, app, shell }) => {
    test.setTimeout(180_000);
    await page.clock.install({ time: new Date("2026-03-14T09:00:00Z") });
    expect(await shortfalls(page, shell, () => view.open(page, app.url, shell), view.skies)).toEqual([]);
  });
}
