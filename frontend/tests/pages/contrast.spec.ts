// Every text of the frame, of the views, of the dialogs and of the fields'
// placeholders reads against the ground it is drawn on, at every hour and in
// every weather, with the sky drawn in full (see contrast.ts for what is
// read and what each text must meet). Seven views are read under every sky
// (33: each ground under each weather, each hour at least once); the other
// views, the dialogs and the sign-in page, whose texts use the same colours
// on the same soft ground, under each ground once. Each reading reports the
// lowest contrast it saw.
import type { Page } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { EACH_GROUND, EVERY_SKY, shortfalls, type Skies } from "./contrast";
import { expect, test } from "./fixtures";
import { entry, ledgerWorld } from "./ledgerWorld";
import { ADA, ago, answerBodies, HOUR, mailWorld, MIN, progress, row, rows } from "./mailWorld";
import { LOCAL_ONLY, openApp, SIGNED_IN, SIGNED_OUT } from "./sessions";
import { agentRow, cloudTask, COS, SCOUT, storedRun, taskWorld } from "./taskWorld";

const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });
const show = async (page: Page, item: RegExp, view: string) => {
  await rail(page).getByRole("button", { name: item }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", view);
};

/** Each ground once, the night at 23:00, when the engine's own button face stood blank on the dark ground. */
const EACH_GROUND_LATE: Skies = [{ weather: "clear", hours: [23, 17] }, ...EACH_GROUND.slice(1)];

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
    skies: EVERY_SKY,
    async open(page, url, shell) {
      mailWorld(shell, { rows: rows(12) });
      await openApp(page, url, shell, LOCAL_ONLY);
      await show(page, /^Mail/, "mail");
      await expect(page.locator(".mrow")).toHaveCount(12);
    },
  },
  {
    name: "the evidence page of an obligation",
    skies: EACH_GROUND_LATE,
    async open(page, url, shell) {
      const quote = "send the signed lease";
      ledgerWorld(shell, { lenses: { mine: [entry("a", { evidenceQuote: quote, evidenceMessageId: "m2" })] }, counts: { suggestedMine: 1 } });
      shell.on("ledger_evidence", {
        entry: { ...entry("a", { evidenceQuote: quote, evidenceMessageId: "m2", owedBy: "you", dueRaw: "Friday" }), dueAt: null, firstSeenAt: "2026-03-10T09:00:00Z", lastSeenAt: "2026-03-12T15:30:00Z", confidence: 0.8 },
        decisions: [
          { at: "2026-03-10T09:00:00Z", source: "system", verdict: "open", housekeeping: false, note: null },
          { at: "2026-03-11T09:00:00Z", source: "system", verdict: "not_owed", housekeeping: true, note: null },
          { at: "2026-03-12T09:00:00Z", source: "person", verdict: "open", housekeeping: false, note: "still mine" },
        ],
        chain: { title: "The lease", summary: "Ana wants the lease back.", extractedAt: "2026-03-12T10:00:00Z", extractedModel: "qwen3:8b", extractedThroughAt: "2026-03-11T09:00:00Z" },
        messages: [
          { id: "m1", fromName: "Ana", fromEmail: "ana@x.com", receivedAt: "2026-03-10T08:00:00Z", subject: "Lease", snippet: "", body: "Here it is.", hasBody: true },
          // A sender known by a long address only, wider than the middle column can be.
          { id: "m2", fromName: null, fromEmail: "benedict.whitfield@partners.example", receivedAt: "2026-03-11T08:00:00Z", subject: "Re: Lease", snippet: "s", body: "If you can, please send the signed lease today.", hasBody: true },
          { id: "m3", fromName: "Ana", fromEmail: "ana@x.com", receivedAt: "2026-03-13T08:00:00Z", subject: null, snippet: null, body: "", hasBody: false },
        ],
      });
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Suggested/, "suggested");
      await page.locator(".entry-open").click();
      await expect(page.getByRole("button", { name: "Add as task" })).toBeVisible();
      await expect(page.locator(".evidence-found")).toBeVisible();
    },
  },
  {
    name: "a conversation open on the Mail page",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      mailWorld(shell, {
        rows: [
          row("t1-new", { thread_id: "t1", received_at: ago(HOUR), from: ADA, subject: "Re: Invoice", is_read: false }),
          row("t1-old", { thread_id: "t1", received_at: ago(3 * HOUR), subject: "Invoice", has_attachments: true, analysis: { intent: "request", needs_reply: true, summary: null, urgency: "high" } }),
          row("other", { thread_id: "t2", received_at: ago(2 * HOUR), subject: "Lunch" }),
        ],
      });
      answerBodies(shell, { "t1-new": { from: { ...ADA, contact_id: null }, body_text: "Paid.\nThanks" }, "t1-old": "the index is being rebuilt" });
      await openApp(page, url, shell, LOCAL_ONLY);
      await show(page, /^Mail/, "mail");
      await page.locator(".mrow").first().getByRole("button").click();
      await expect(page.locator(".conversation .turn")).toHaveCount(2);
      await expect(page.getByText("the index is being rebuilt")).toBeVisible();
    },
  },
  {
    name: "the Mail page after a failed read",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      mailWorld(shell, { rows: rows(3), progress: progress({ lastAttemptAt: ago(3 * MIN), lastTrouble: "could not reach imap.example.com: connection refused" }) });
      await openApp(page, url, shell, LOCAL_ONLY);
      await show(page, /^Mail/, "mail");
      await expect(page.getByText(/^Ovel could not read your mail .*: could not reach imap/).first()).toBeVisible();
    },
  },
  {
    name: "the Mail page after a partial read",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      const waits = "some message text could not be downloaded and is tried again on a later read";
      mailWorld(shell, { rows: rows(3), progress: progress({ lastAttemptAt: ago(3 * MIN), lastTrouble: null, lastPartial: waits, textWaits: true }) });
      await openApp(page, url, shell, LOCAL_ONLY);
      await show(page, /^Mail/, "mail");
      await expect(page.getByText(new RegExp(`^Ovel read your mail .*, but ${waits}\\.$`)).first()).toBeVisible();
    },
  },
  {
    name: "Suggested",
    skies: EVERY_SKY,
    async open(page, url, shell) {
      ledgerWorld(shell, { lenses: { mine: [entry("a"), entry("b", { dueRaw: "Friday" })] }, counts: { suggestedMine: 2 } });
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Suggested/, "suggested");
      await expect(page.locator(".entry")).toHaveCount(2);
    },
  },
  {
    name: "Agents, an agent waiting for approval under the pointer",
    skies: EVERY_SKY,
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
    skies: EVERY_SKY,
    async open(page, url, shell) {
      taskWorld(shell, { tasks: [cloudTask("t1")], runs: [storedRun("t1")], holders: [{ taskId: "t1", agentId: "scout" }] });
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Tasks/, "tasks");
      await page.locator(".task-row").first().locator(".task-body").click();
      await expect(page.locator(".tv-title")).toHaveText("Task t1");
      await expect(page.locator(".run-label")).toBeVisible();
    },
  },
  {
    name: "the sign-in page",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      shell.on("session", SIGNED_OUT);
      await page.goto(url);
      await expect(page.locator(".signin-head")).toBeVisible();
    },
  },
  {
    name: "the calendar",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      const ev = (id: string, start_at: string, over: Record<string, unknown> = {}) => ({
        id,
        title: `Event ${id}`,
        location: null,
        description: null,
        start_at,
        end_at: null,
        is_all_day: false,
        status: "confirmed",
        html_link: null,
        ...over,
      });
      shell.on("calendar", {
        events: [
          ev("a", "2026-03-14T10:00:00Z", { end_at: "2026-03-14T10:30:00Z", title: "Stand-up", location: "Room 2", organizer: { name: "Ana", email: "ana@x.com" } }),
          ev("b", "2026-03-15", { is_all_day: true, participants: ["Ana", { name: "Ben", email: "ben@x.com" }] }),
          ev("c", "2026-03-14T16:00:00Z", { status: "tentative", organizer: "Dee" }),
        ],
        next_cursor: null,
        window: { from: "2026-03-14T00:00:00.000Z", to: "2026-04-14T00:00:00.000Z" },
      });
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Calendar/, "calendar");
      await expect(page.locator(".calendar-count")).toBeVisible();
    },
  },
  {
    name: "the task list",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      taskWorld(shell, {
        tasks: [cloudTask("t1"), cloudTask("t2", { state: "doing" }), cloudTask("t3", { state: "done", done_at: "2026-03-13T10:00:00Z" })],
        holders: [{ taskId: "t2", agentId: "scout" }],
      });
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Tasks/, "tasks");
      await expect(page.locator(".task-row").first()).toBeVisible();
    },
  },
  {
    name: "Quests, none yet",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      shell.on("quest_list", []);
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Quests/, "quests");
      await expect(page.locator(".quests-head")).toBeVisible();
    },
  },
  {
    name: "People",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      const person = (id: string, name: string, over: Record<string, unknown> = {}) => ({
        id,
        name,
        email: `${id}@x.com`,
        company: "Acme",
        role: "Founder",
        relationship_strength: "strong",
        last_interaction_at: "2026-03-01T10:00:00Z",
        email_count: 12,
        created_at: "2025-01-01T10:00:00Z",
        ...over,
      });
      shell.on("contacts", { contacts: [person("ana", "Ana Lee"), person("bo", "Bo Chen", { relationship_strength: "weak" })], next_cursor: null });
      await openApp(page, url, shell, { ...SIGNED_IN, account: { ...SIGNED_IN.account, scopes: [...SIGNED_IN.account.scopes, "ovel.contacts.read"] } });
      await show(page, /^People/, "contacts");
      await expect(page.locator(".contacts-head")).toBeVisible();
    },
  },
  {
    name: "People, before this session may read the contact book",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^People/, "contacts");
      await expect(page.getByRole("button", { name: "Sign in again" })).toBeVisible();
    },
  },
  {
    name: "Artifacts, a folder open",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      shell.on("list_models", ["qwen3:8b"]);
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Artifacts/, "artifacts");
      await expect(page.locator(".art-tree")).toBeVisible();
      await page.locator(".tree-row").first().click();
      await expect(page.locator(".art-path")).toBeVisible();
    },
  },
  {
    name: "Memory, its four groups",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      const memory = (id: string, namespace: string, summary: string) => ({
        id,
        namespace,
        path: `${namespace}/${id}`,
        summary,
        state: "stated",
        settledByPerson: true,
        updatedAt: "2026-03-10T10:00:00Z",
        details: [],
      });
      shell
        .on("memory_list", [memory("p1", "preferences", "Short replies"), memory("y1", "you", "I run Ovel"), memory("pe1", "people", "Dana is my co-founder")])
        .on("eras_list", []);
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Memory/, "memory");
      await expect(page.locator(".memory-head")).toBeVisible();
      await expect(page.getByText("Short replies")).toBeVisible();
    },
  },
  {
    name: "Questions",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      const gaps = [
        { id: "g1", subject: "dana@partner.example", question: "Who is Dana Reyes?", attempts: null, createdAt: "", updatedAt: "" },
        { id: "g2", subject: null, question: "Who keeps writing from board.example?", attempts: null, createdAt: "", updatedAt: "" },
      ];
      shell.on("gap_count", gaps.length).on("gaps_open", gaps);
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Questions/, "gaps");
      await expect(page.getByText("Who is Dana Reyes?")).toBeVisible();
    },
  },
  {
    name: "the command palette, empty",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      await openApp(page, url, shell, SIGNED_IN);
      await page.keyboard.press("Control+k");
      await expect(page.getByRole("combobox", { name: "Search commands" })).toBeFocused();
      await page.getByRole("combobox", { name: "Search commands" }).evaluate((e) => (e as HTMLElement).blur());
    },
  },
  {
    name: "the task editor, a new task",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      taskWorld(shell, { tasks: [] });
      shell.on("agents_list", [COS, SCOUT]);
      await openApp(page, url, shell, SIGNED_IN);
      await page.getByRole("button", { name: /New task/ }).click();
      await expect(page.getByRole("dialog")).toBeVisible();
      await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    },
  },
  {
    name: "Settings",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      await openApp(page, url, shell, SIGNED_IN);
      await page.getByRole("button", { name: "Settings" }).click();
      await expect(page.getByRole("dialog")).toBeVisible();
    },
  },
  {
    name: "Integrations",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      shell.on("integrations_status", []).on("mail_accounts", []);
      await openApp(page, url, shell, SIGNED_IN);
      await page.getByRole("button", { name: "Integrations" }).click();
      await expect(page.getByRole("dialog")).toBeVisible();
    },
  },
  {
    name: "forgetting a conversation",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      shell.on("list_models", ["qwen3:8b"]).on("chat_threads", [
        { id: "t1", account: "org-1", agentId: "ovel", title: "Who owes me", createdAt: "2026-03-14T08:00:00Z", updatedAt: "2026-03-14T08:05:00Z", turns: 4 },
      ]);
      await openApp(page, url, shell, SIGNED_IN);
      await show(page, /^Chat/, "chat");
      await page.getByRole("button", { name: "Forget \"Who owes me\"" }).click();
      await expect(page.getByRole("dialog")).toBeVisible();
    },
  },
  {
    name: "the account menu",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      await openApp(page, url, shell, SIGNED_IN);
      await page.locator(".acct-row").click();
      await expect(page.locator(".acct-menu")).toBeVisible();
    },
  },
  {
    name: "the account menu's list of models",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      shell.on("list_models", ["qwen3:8b", "llama3.1:8b"]);
      await openApp(page, url, shell, SIGNED_IN);
      await page.locator(".acct-row").click();
      await page.locator(".acct-route-btn", { hasText: "Your Machine" }).click();
      await expect(page.locator(".acct-flyout .acct-option")).toHaveCount(2);
    },
  },
  {
    name: "the problem report",
    skies: EACH_GROUND,
    async open(page, url, shell) {
      await openApp(page, url, shell, SIGNED_IN);
      await page.getByRole("button", { name: "Report a problem" }).click();
      await expect(page.getByRole("dialog")).toBeVisible();
      await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    },
  },
];

for (const view of VIEWS) {
  test(`${view.name}: every text reads on its ground under every sky it can sit under`, async ({ page, app, shell }) => {
    test.setTimeout(300_000);
    await page.clock.install({ time: new Date("2026-03-14T09:00:00Z") });
    const { short, lowest, held } = await shortfalls(page, shell, () => view.open(page, app.url, shell), view.skies);
    const report = lowest ? `${lowest.ratio.toFixed(2)}:1, ${lowest.text}, under ${lowest.sky}` : "no text";
    test.info().annotations.push({ type: "lowest contrast", description: report });
    console.log(`lowest contrast, ${view.name} (${view.skies.reduce((n, s) => n + s.hours.length, 0)} skies): ${report}`);
    for (const line of held) console.log(`  held to 3:1, ${view.name}: ${line}`);
    expect(short).toEqual([]);
  });
}
