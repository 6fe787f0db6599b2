// The day page on the stand-in back end: the brief page, its waiting and
// failing states, the local page and the day spine.
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { entry } from "./ledgerWorld";
import { LOCAL_ONLY, openApp, PASS_RAN_EVENT, SIGNED_IN } from "./sessions";

const NOW = "2026-03-14T09:00:00Z";
const BRIEF_SCOPES = { ...SIGNED_IN, account: { ...SIGNED_IN.account, scopes: [...SIGNED_IN.account.scopes, "ovel.brief.read"] } };
const LOCAL_ID = { account: "local-1", mailAccount: "mb-1", ownerEmails: [], mailbox: null };

const brief = (over: Record<string, unknown> = {}) => ({
  id: "b1",
  for_date: "2026-03-14",
  headline: "Three **things** today",
  content: "Ana wants the **lease**.",
  generated_at: "2026-03-14T06:30:00Z",
  is_today: true,
  coverage: { mail: { reading: "complete" }, tasks: { reading: "complete" } },
  ...over,
});

const passes = (triage: Record<string, unknown> = {}) => [
  { key: "triage", says: "", everySeconds: 600, lastRunAt: "2026-03-14T08:55:00Z", lastOutcome: "ok", lastOk: true, unfinishedSince: null, needsAuth: false, needsWindow: false, ...triage },
  { key: "prepare", says: "", everySeconds: 600, lastRunAt: null, lastOutcome: null, lastOk: null, unfinishedSince: null, needsAuth: false, needsWindow: false },
];

async function openDay(page: Page, url: string, shell: Parameters<typeof openApp>[2], session: unknown) {
  await page.clock.install({ time: new Date(NOW) });
  await openApp(page, url, shell, session);
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "day");
}

function spineWorld(shell: Parameters<typeof openApp>[2]) {
  shell.on("prepared_list", [{ obligationId: "a", state: "prepared", toEmail: "ana@x.com", toName: "Ana Lima", subject: "Lease" }]);
  shell.on("ledger_list", [
    entry("a"),
    entry("b", { evidenceQuote: "please sign it", dueRaw: "Friday", evidenceFrom: "ana@x.com" }),
    // The founder's own promise, in mail sent from one of their addresses.
    entry("c", { evidenceQuote: "I will send it", addressed: "no", evidenceFrom: "Ada@Work.example" }),
  ]);
  shell.on("index_chains", [
    { id: "c1", title: "Lease", lastMessageAt: "2026-03-14T08:10:00Z", summary: "Ana wants it back.", messageCount: 3 },
    { id: "c2", title: null, lastMessageAt: null, summary: null, messageCount: 1 },
  ]);
  shell.on("index_stats", { chains: 5, extractedChains: 3 });
  // No mailbox's progress: the index's own figures are counted.
  shell.on("mail_progress", { account: null, read: { done: 0, total: 0 } });
  shell.on("pass_status", passes());
}

test("the brief page: emphasis, the mark, the coverage note, the actions and the spine", async ({ page, app, shell }) => {
  spineWorld(shell);
  shell.on("brief", brief());
  await openDay(page, app.url, shell, BRIEF_SCOPES);
  await expect(page.locator(".day-sentence em")).toHaveText("things");
  await expect(page.locator(".day-line strong")).toHaveText("lease");
  await expect(page.locator(".day-mark")).toHaveText("Written 06:30 this morning");
  await expect(page.locator(".day-coverage")).toHaveCount(0);
  await expect(page.locator(".spine-row")).toHaveText([
    "readyReply to Ana LimaLeaseOvel drafted the reply. Read it before it goes.Review",
    "askedAction b“please sign it”your move · FridayOpen",
    "promisedAction c“I will send it”your moveOpen",
    "08:10LeaseAna wants it back.Read",
    "—(no subject)1 messageRead",
  ]);
  await expect(page.locator(".spine-close")).toHaveText("That is the top of it. Ovel has read 3 of 5 conversations on this computer, and has 2 still to read.");
  expect(shell.callsOf("ledger_list")[0].args).toEqual({ account: "org-1", includeSettled: false, limit: 50 });
  expect(shell.callsOf("index_chains")[0].args).toEqual({ limit: 40 });

  await page.locator(".spine-row.is-reply").getByRole("button", { name: "Review" }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "suggested");
});

test("a brief of another day, and a partial coverage", async ({ page, app, shell }) => {
  spineWorld(shell);
  shell.on("brief", brief({ is_today: false, for_date: "2026-03-13", coverage: { tasks: { reading: "not_checked" }, mail: { reading: "partial", reason: "imap down" } } }));
  await openDay(page, app.url, shell, BRIEF_SCOPES);
  await expect(page.locator(".day-mark.is-stale")).toHaveText("Ovel hasn’t written today’s yet — this is the brief for 2026-03-13");
  await expect(page.locator(".day-coverage")).toHaveText("Not everything was read for this brief: mail partly read (imap down); tasks not read.");
  await page.getByRole("button", { name: "See the day" }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "calendar");
});

test("the brief while loading, when there is none, when it fails, and when it is not allowed", async ({ page, app, shell }) => {
  spineWorld(shell);
  await openDay(page, app.url, shell, BRIEF_SCOPES);
  const first = await shell.next("brief");
  await expect(page.locator(".day-sentence")).toHaveText("Reading…");
  first.ok(null);
  await expect(page.locator(".day-sentence")).toHaveText("Nothing yet this morning.");
  await expect(page.locator(".notice")).toContainText("Ovel writes the brief early. There isn’t one within the last seven days.");

  // An answer without a generation time is no brief; a failure offers a retry.
  shell.on("brief", (c) => c.err({ kind: "Other", message: "the brief service is down" }));
  await page.reload();
  await expect(page.locator(".notice-lead")).toHaveText("the brief service is down");
  shell.on("brief", brief({ generated_at: undefined }));
  await page.getByRole("button", { name: "Try again" }).click();
  await expect(page.locator(".day-sentence")).toHaveText("Nothing yet this morning.");
  shell.on("brief", brief());
  await page.reload();
  await expect(page.locator(".day-mark")).toHaveText("Written 06:30 this morning");

  // Signed in without the brief's permission.
  shell.on("brief", null);
  shell.on("session", SIGNED_IN);
  await page.reload();
  await expect(page.locator(".day-sentence")).toHaveText("Your brief isn’t reachable yet.");
});

test("the local page: its sentence, line and actions, read again when triage runs", async ({ page, app, shell }) => {
  spineWorld(shell);
  shell.on("brief", null);
  shell.on("index_identity", LOCAL_ID);
  shell.on("ledger_counts", { open: 1, mine: 0, suggested: 0 });
  shell.on("pass_status", passes({ lastOk: false, lastOutcome: "the model is not running", lastRunAt: "2026-03-14T08:55:00Z" }));
  await openDay(page, app.url, shell, LOCAL_ONLY);
  await expect(page.locator(".day-sentence")).toHaveText("1 ask from your mail is open. None of them are yours.");
  await expect(page.locator(".day-sentence em")).toHaveText("None of them are yours.");
  await expect(page.locator(".day-line")).toHaveText("5 conversations in the index on this machine, 3 of them read. Nothing leaves it.");
  await expect(page.locator(".day-acts button")).toHaveText(["Read the mail"]);
  await expect(page.locator(".spine-close")).toHaveText(
    "That is the top of it. Ovel has read 3 of 5 conversations on this computer, and has 2 still to read. It could not read the rest 5 minutes ago: the model is not running.",
  );
  expect(shell.callsOf("ledger_counts").some((c) => c.args.account === "mb-1")).toBe(true);

  // A new triage run: the counts are read again; a failing one leaves them unknown.
  shell.on("ledger_counts", (c) => c.err("locked"));
  shell.on("pass_status", passes({ lastRunAt: "2026-03-14T09:00:00Z" }));
  await shell.whenSubscribed(PASS_RAN_EVENT);
  shell.emit(PASS_RAN_EVENT, { key: "triage" });
  await expect(page.locator(".day-sentence")).toHaveText("5 conversations on this machine. Ovel has read 3.");
  await expect(page.locator(".spine-close")).toHaveText("That is the top of it. Ovel has read 3 of 5 conversations on this computer, and has 2 still to read.");

  shell.on("ledger_counts", { open: 3, mine: 2, suggested: 3 });
  shell.on("pass_status", passes({ lastRunAt: "2026-03-14T09:10:00Z" }));
  shell.emit(PASS_RAN_EVENT, { key: "triage" });
  await expect(page.locator(".day-sentence")).toHaveText("3 asks from your mail are open. 2 are your move.");
  await expect(page.locator(".day-acts button")).toHaveText(["See suggestions", "Read the mail"]);
  await page.getByRole("button", { name: "See suggestions" }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "suggested");
});

// With a mailbox, what was read is counted as the Mail page's "Read by Ovel"
// counts it: the conversations Ovel reads, not the mail it sorts without
// reading.
test("the local page and the spine count the conversations Ovel reads, as the Mail page does", async ({ page, app, shell }) => {
  spineWorld(shell);
  shell.on("brief", null);
  shell.on("index_identity", LOCAL_ID);
  shell.on("index_stats", { chains: 157, extractedChains: 80 });
  shell.on("ledger_counts", (c) => c.err("locked"));
  shell.on("mail_progress", { account: "mb-1", read: { done: 75, total: 75, waiting: 0, lastHour: 0, lastAt: null } });
  await openDay(page, app.url, shell, LOCAL_ONLY);
  await expect(page.locator(".spine-close")).toHaveText(
    "That is the top of it. Ovel has read 75 of the 75 conversations it reads on this computer.",
  );
  await expect(page.locator(".day-line")).toHaveText("157 conversations in the index on this machine, 75 of them read. Nothing leaves it.");
});

test("the local page with no mail, and with every input failing", async ({ page, app, shell }) => {
  shell.on("brief", null);
  shell.on("pass_status", []);
  shell.on("index_stats", { chains: 0, extractedChains: 0 });
  for (const cmd of ["prepared_list", "index_chains", "mail_progress"]) shell.on(cmd, (c) => c.err("broken"));
  await openDay(page, app.url, shell, LOCAL_ONLY);
  await expect(page.locator(".day-sentence")).toHaveText("No mail on this machine yet.");
  await expect(page.locator(".day-line")).toHaveText(
    "Connect a mailbox and Ovel will read it here, with the model on this machine. Nothing leaves it.",
  );
  await expect(page.locator(".spine-close")).toHaveText("Nothing yet. Ovel has read 0 of 0 conversations on this computer.");
  await expect(page.locator(".spine-row")).toHaveCount(0);
  expect(shell.callsOf("ledger_list")).toHaveLength(0);
});
