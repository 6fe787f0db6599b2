// The Settings dialog: its sections, what Ovel does with the background
// reader, what Ovel files, updates and about, devices and syncing, the
// founder's addresses and the notifications.
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { LOCAL_ONLY, openApp, pauseClockAt, postsArrived, SIGNED_IN } from "./sessions";

const NOW = new Date("2026-03-10T12:00:00Z").getTime();
const ago = (s: number) => new Date(NOW - s * 1000).toISOString();
const dialog = (page: Page) => page.getByRole("dialog", { name: "Settings" });
const nav = (page: Page) => dialog(page).getByRole("navigation", { name: "Settings" });
const pane = (page: Page) => dialog(page).locator(".secdlg-pane");

async function open(page: Page, section?: string) {
  await page.locator(".railfoot").getByRole("button", { name: "Settings", exact: true }).click();
  await expect(dialog(page)).toBeVisible();
  if (section) await nav(page).getByRole("button", { name: section, exact: true }).click();
}

const pass = (key: string, patch: Record<string, unknown> = {}) => ({
  key,
  says: `The ${key} pass`,
  everySeconds: 300,
  lastRunAt: null,
  lastOutcome: null,
  lastOk: null,
  unfinishedSince: null,
  needsAuth: false,
  needsWindow: false,
  ...patch,
});
const reading = (patch: Record<string, unknown> = {}) => ({
  pace: "gentle",
  state: "reading",
  says: "Reading 40 conversations.",
  minutesToday: 125,
  ...patch,
});

test.describe("the dialog and what Ovel does", () => {
  test("eleven sections in two groups; the passes read at once and every 10 s while open, whatever is shown", async ({ page, app, shell }) => {
    await page.clock.install({ time: NOW });
    shell.on("pass_status", [
      pass("mail", { everySeconds: 90, lastRunAt: ago(100), needsAuth: true }),
      pass("brief", { everySeconds: 3600, lastOutcome: "No network.", lastOk: false }),
      pass("summarise", { everySeconds: 5400, unfinishedSince: ago(30), needsWindow: true }),
    ]);
    shell.on("background_reading", reading());
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await pauseClockAt(page, NOW + 5_000);
    const before = shell.callsOf("pass_status").length;
    await open(page);
    await expect(nav(page).locator(".secdlg-heading")).toHaveText(["Ovel", "App"]);
    await expect(nav(page).getByRole("button")).toHaveText([
      "What Ovel does",
      "What Ovel files",
      "Devices",
      "Your addresses",
      "Notifications",
      "Personalization",
      "Writing style",
      "Your data",
      "Updates",
      "Debug",
      "About",
    ]);
    await expect(pane(page)).toHaveAttribute("data-section", "passes");
    await expect(pane(page).getByRole("heading", { level: 3 })).toHaveText("What Ovel does on its own");
    const rows = pane(page).locator("[data-pass]");
    await expect(rows.locator(".set-meta").first()).toHaveText("every 2 minutes · last 2 minutes ago · your mailboxes only");
    await expect(rows.nth(1)).toContainText("hourly · last not yet");
    await expect(rows.nth(1).locator(".is-bad")).toHaveText("Not working · No network.");
    await expect(rows.nth(2)).toContainText("every 2 hours · last not yet · needs the app open");
    await expect(rows.nth(2)).toContainText("Started just now, still going");
    await expect(pane(page)).toContainText("Model time today: 2 h 5 min · chat included");
    expect(shell.callsOf("pass_status").length - before).toBe(1);

    await nav(page).getByRole("button", { name: "About" }).click();
    await page.clock.runFor(10_000);
    await expect.poll(() => shell.callsOf("pass_status").length - before).toBe(2);
    await page.keyboard.press("Escape");
    await page.clock.runFor(1_000);
    await expect(dialog(page)).toHaveCount(0);
    const closed = shell.callsOf("pass_status").length;
    await page.clock.runFor(30_000);
    await postsArrived(page, shell);
    expect(shell.callsOf("pass_status").length).toBe(closed);
  });

  test("Run now disables every row's button and shows its answer; a refused pace says why and reads the pace again", async ({ page, app, shell }) => {
    shell.on("pass_status", [pass("mail"), pass("brief")]).on("background_reading", reading({ pace: "normal", minutesToday: 120 }));
    await openApp(page, app.url, shell, SIGNED_IN);
    await open(page);
    const rows = pane(page).locator("[data-pass]");
    await expect(rows.nth(0)).toContainText("every 5 minutes · last not yet");
    await expect(pane(page)).toContainText("Model time today: 2 h · chat included");
    await rows.nth(1).getByRole("button", { name: "Run now" }).click();
    const run = await shell.next("pass_now");
    expect(run.args).toEqual({ key: "brief" });
    await expect(rows.nth(1).locator(".act-swap")).toHaveText("Running…");
    await expect(rows.nth(0).getByRole("button")).toBeDisabled();
    const reads = shell.callsOf("pass_status").length;
    run.ok("Wrote today's brief.");
    await expect(rows.nth(1)).toContainText("Wrote today's brief.");
    await expect(rows.nth(0).getByRole("button")).toBeEnabled();
    await expect.poll(() => shell.callsOf("pass_status").length).toBe(reads + 1);

    const paces = pane(page).getByRole("radiogroup", { name: "Background reading pace" });
    await expect(paces.getByRole("radio", { checked: true })).toHaveText("Normal");
    await expect(pane(page)).toContainText("At most half of any ten minutes on power, a fifth on battery. Below 20% battery, nothing runs.");
    shell.on("set_background_pace", (c) => c.err("The budget could not be stored."));
    const readsBefore = shell.callsOf("background_reading").length;
    await paces.getByRole("radio", { name: "Fast" }).click();
    await expect(pane(page).locator(".set-line.is-bad")).toHaveText("The budget could not be stored.");
    await expect.poll(() => shell.callsOf("background_reading").length).toBe(readsBefore + 1);
    await expect(paces.getByRole("radio", { checked: true })).toHaveText("Normal");
    expect(shell.callsOf("set_background_pace").map((c) => c.args)).toEqual([{ pace: "fast" }]);
  });

  test("local-only filing: add shown as Suggest it and not offered; no default part when at the default; the always-suggested count", async ({ page, app, shell }) => {
    shell.on("index_identity", { account: "acct-1", mailAccount: "mail-1", ownerEmails: [], mailbox: null });
    shell.on("filing_kinds", {
      kinds: [
        { kind: "correspondent", offers: ["add", "suggest", "hide"], open: 3, added: 0, choice: "add", defaultChoice: "add" },
        { kind: "security", offers: ["suggest", "hide"], open: 0, added: 2, choice: "hide", defaultChoice: "suggest" },
        { kind: "odd_kind", offers: ["suggest", "hide"], open: 1, added: 0, choice: "suggest", defaultChoice: "suggest" },
      ],
      unplaced: 2,
    });
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await open(page, "What Ovel files");
    await expect.poll(() => shell.callsOf("filing_kinds").map((c) => c.args)).toEqual([{ account: "mail-1" }]);
    const rows = pane(page).locator("[data-kind]");
    await expect(rows).toHaveCount(3);
    const first = rows.nth(0).getByRole("radiogroup", { name: "Asks from people you’ve written to" });
    await expect(first.getByRole("radio")).toHaveText(["Suggest it", "Don’t show"]);
    await expect(first.getByRole("radio", { checked: true })).toHaveText("Suggest it");
    await expect(rows.nth(0).locator(".set-meta")).toHaveText("3 waiting now");
    await expect(rows.nth(1).locator(".set-meta")).toHaveText("0 waiting now · 2 added by Ovel · default: suggest it");
    await expect(rows.nth(2).locator(".set-row-title")).toHaveText("odd_kind");
    await expect(pane(page)).toContainText("This install has no Ovel account, so nothing is added to a task list");
    await expect(pane(page)).toContainText("2 more are always suggested: your own promises, and asks Ovel could not place.");

    await rows.nth(1).getByRole("radio", { name: "Suggest it" }).click();
    const set = await shell.next("set_filing_choice");
    expect(set.args).toEqual({ kind: "security", choice: "suggest" });
    set.ok(null);
    await expect.poll(() => shell.callsOf("filing_kinds").length).toBe(2);
  });

  test("with an update ready, Updates offers it and About shows the running version", async ({ page, app, shell }) => {
    shell.on("update_standing", { state: "ready", version: "1.2.0", current: "0.22.0", notes: null });
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await open(page, "Updates");
    await expect(pane(page).locator("[data-update-line]")).toHaveText("1.2.0 is available. You have 0.22.0.");
    await expect(pane(page).getByRole("button", { name: "Install 1.2.0" })).toBeVisible();
    await nav(page).getByRole("button", { name: "About" }).click();
    await expect(pane(page).locator("[data-about]")).toHaveText("Ovel 0.22.0");
  });
});

test.describe("devices", () => {
  const devices = (list: unknown[]) => ({ devices: list });
  const here = { id: "d1", name: "Ada's desk", thisDevice: true, platform: "linux", appVersion: "0.22.0", lastSeenAt: ago(30) };
  const laptop = { id: "d2", name: "Travel laptop", thisDevice: false, platform: "macos", appVersion: "0.21.0", lastSeenAt: ago(7200) };
  const last = { at: ago(100), trouble: null, paid: true, pushed: 4, pulled: 2, stale: 0, refused: 0, more: false };

  test("local-only reads nothing and says why", async ({ page, app, shell }) => {
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await open(page, "Devices");
    await expect(pane(page).locator(".set-text")).toHaveText([
      "This install does not sign in to Ovel, so it is not one of your devices and nothing syncs.",
    ]);
    await postsArrived(page, shell);
    expect(shell.callsOf("devices_list")).toHaveLength(0);
    expect(shell.callsOf("sync_status")).toHaveLength(0);
  });

  test("the list, removing another computer, the sync line and what came from elsewhere", async ({ page, app, shell }) => {
    await page.clock.install({ time: NOW });
    let list = [here, laptop];
    shell.on("devices_list", (c) => c.ok(devices(list)));
    shell.on("sync_status", { last, received: [{ kind: "brief", count: 2 }, { kind: "obligation", count: 1 }] });
    await openApp(page, app.url, shell, SIGNED_IN);
    await open(page, "Devices");
    const rows = pane(page).locator("[data-device]");
    await expect(rows.nth(0).locator(".set-row-title")).toHaveText("Ada's desk · this computer");
    await expect(rows.nth(0).locator(".set-meta")).toHaveText("Linux · Ovel 0.22.0 · seen just now");
    await expect(rows.nth(0).getByRole("button")).toHaveCount(0);
    await expect(rows.nth(1).locator(".set-meta")).toHaveText("Mac · Ovel 0.21.0 · seen 2 hours ago");
    await expect(pane(page).locator("[data-sync]")).toHaveText("4 sent · 2 received · 2 minutes ago");
    await expect(pane(page)).toContainText("From your other computers: 2 briefs, 1 thing owed");

    await rows.nth(1).getByRole("button", { name: "Remove" }).click();
    await rows.nth(1).getByRole("button", { name: "Keep" }).click();
    await expect(rows.nth(1).getByRole("button")).toHaveText(["Remove"]);
    await rows.nth(1).getByRole("button", { name: "Remove" }).click();
    await rows.nth(1).getByRole("button", { name: "Remove Travel laptop" }).click();
    const removal = await shell.next("devices_remove");
    expect(removal.args).toEqual({ id: "d2" });
    await expect(rows.nth(1).getByRole("button", { name: "Keep" })).toBeDisabled();
    list = [];
    removal.ok(null);
    await expect(pane(page).locator(".empty-line")).toHaveText("No devices yet. This one registers on its next sync.");
  });

  test("not on the paid plan; a failed list shows its message", async ({ page, app, shell }) => {
    shell.on("devices_list", (c) => c.err({ kind: "NotSignedIn", message: "Sign in to see your devices." }));
    shell.on("sync_status", { last: { ...last, paid: false }, received: [] });
    await openApp(page, app.url, shell, SIGNED_IN);
    await open(page, "Devices");
    await expect(pane(page).locator(".set-line.is-bad")).toHaveText("Sign in to see your devices.");
    await expect(pane(page).locator("[data-sync]")).toHaveText(
      /^This computer is registered\. Syncing what Ovel writes between computers is part of the paid plan\./,
    );
  });
});

test.describe("addresses", () => {
  const lists = { signedIn: ["ada@example.com"], connected: ["ada@example.com", "ada@work.example"], aliases: [] as string[] };
  const box = (page: Page) => pane(page).getByRole("textbox", { name: "Another address that is yours" });

  test("the groups, the normalised add, the refused forms, a refused add and a removal", async ({ page, app, shell }) => {
    shell.on("owner_addresses", lists);
    await openApp(page, app.url, shell, SIGNED_IN);
    await open(page, "Your addresses");
    await expect(pane(page).getByRole("region", { name: "From your Ovel sign-in" }).getByRole("listitem")).toHaveText(["ada@example.com"]);
    await expect(pane(page).getByRole("region", { name: "Mailboxes on this computer" }).getByRole("listitem")).toHaveText(["ada@work.example"]);
    await expect(pane(page)).toContainText("None yet. An old address still on an account somewhere goes here.");
    const add = pane(page).getByRole("button", { name: "Add" });
    await expect(add).toBeDisabled();

    for (const bad of ["a@b", "a@b.c"]) {
      await box(page).fill(bad);
      await add.click();
      await expect(pane(page).locator(".set-line.is-bad")).toHaveText("That is not an email address.");
    }
    await postsArrived(page, shell);
    expect(shell.callsOf("owner_alias_add")).toHaveLength(0);

    shell.on("owner_alias_add", (c) => c.err("Ovel keeps at most 20 extra addresses."));
    await box(page).fill(" Old@Example.COM ");
    await box(page).press("Enter");
    await expect(pane(page).locator(".set-line.is-bad")).toHaveText("Ovel keeps at most 20 extra addresses.");
    await expect(box(page)).toHaveValue(" Old@Example.COM ");
    expect(shell.callsOf("owner_alias_add").map((c) => c.args)).toEqual([{ address: "old@example.com" }]);

    shell.on("owner_alias_add", { ...lists, aliases: ["old@example.com"] });
    await add.click();
    await expect(box(page)).toHaveValue("");
    await expect(pane(page).locator(".set-line.is-bad")).toHaveCount(0);
    shell.on("owner_alias_remove", lists);
    await pane(page).getByRole("button", { name: "Remove old@example.com" }).click();
    await expect.poll(() => shell.callsOf("owner_alias_remove").map((c) => c.args)).toEqual([{ address: "old@example.com" }]);
    await expect(pane(page)).toContainText("None yet.");
  });

  test("an answer without the three lists is trouble", async ({ page, app, shell }) => {
    shell.on("owner_addresses", { signedIn: [], connected: [] });
    await openApp(page, app.url, shell, SIGNED_IN);
    await open(page, "Your addresses");
    await expect(pane(page).locator(".set-line.is-bad")).toHaveText("The program answered without the three lists of addresses.");
  });
});

test.describe("notifications", () => {
  const entry = (id: number, delivery: string, patch: Record<string, unknown> = {}) => ({
    id,
    at: ago(600),
    kind: "urgent",
    title: `Banner ${id}`,
    body: "Stripe: the payment failed.",
    why: "A payment failed.",
    delivery,
    opened_at: null,
    target: null,
    urgent: true,
    ...patch,
  });
  const enabled = (page: Page) => pane(page).getByRole("checkbox", { name: /^Tell me when something needs me/ });
  const focusBox = (page: Page) => pane(page).getByRole("checkbox", { name: /^Focus hours/ });

  test("focus hours: another form unticked, ticking and unticking, the times, off disables but keeps", async ({ page, app, shell }) => {
    let prefs: { enabled: boolean; focus: string | null } = { enabled: true, focus: "22:00:00-08:00:00" };
    shell.on("notify_prefs", (c) => c.ok(prefs)).on("notify_history", []);
    shell.on("notify_set_prefs", (c) => {
      prefs = c.args as typeof prefs;
      c.ok(prefs);
    });
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await open(page, "Notifications");
    await expect(enabled(page)).toBeChecked();
    await expect(focusBox(page)).not.toBeChecked();
    await expect(pane(page)).toContainText("Nothing yet. Ovel has not needed to interrupt you.");
    await focusBox(page).check();
    await expect.poll(() => shell.callsOf("notify_set_prefs").at(-1)?.args).toEqual({ enabled: true, focus: "22:00-08:00" });
    await pane(page).getByLabel("to", { exact: true }).fill("07:30");
    await expect.poll(() => shell.callsOf("notify_set_prefs").at(-1)?.args).toEqual({ enabled: true, focus: "22:00-07:30" });
    await enabled(page).uncheck();
    await expect.poll(() => shell.callsOf("notify_set_prefs").at(-1)?.args).toEqual({ enabled: false, focus: "22:00-07:30" });
    await expect(focusBox(page)).toBeDisabled();
    await expect(focusBox(page)).toBeChecked();
    await enabled(page).check();
    await focusBox(page).uncheck();
    await expect.poll(() => shell.callsOf("notify_set_prefs").at(-1)?.args).toEqual({ enabled: true, focus: null });

    // A refused change is undone by reading the preferences again.
    shell.on("notify_set_prefs", (c) => c.err("focus hours must read HH:MM-HH:MM, not `x`"));
    // A click, not check(): the box may already be unticked again when
    // check() looks for the state it set.
    await focusBox(page).click();
    await expect(pane(page).locator(".set-line.is-bad")).toHaveText("focus hours must read HH:MM-HH:MM, not `x`");
    await expect(focusBox(page)).not.toBeChecked();
  });

  test("the test's answers, the history's wordings, and polling every 10 s while live", async ({ page, app, shell }) => {
    await page.clock.install({ time: NOW });
    shell.on("notify_prefs", { enabled: true, focus: null });
    shell.on("notify_history", [
      entry(1, "shown", { opened_at: ago(60) }),
      entry(2, "shown"),
      entry(3, "held"),
      entry(4, "coalesced"),
      entry(5, "off"),
      entry(6, "failed"),
      entry(7, "expired"),
      entry(8, "resolved"),
    ]);
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await pauseClockAt(page, NOW + 5_000);
    await open(page, "Notifications");
    const items = pane(page).locator(".set-history");
    await expect(items.locator(".set-meta")).toHaveText([
      "A payment failed. Shown · opened",
      "A payment failed. Shown",
      "A payment failed. Held for after focus hours",
      "A payment failed. Counted in one banner",
      "A payment failed. Not shown · notifications off",
      "A payment failed. The system would not show it",
      "A payment failed. Not shown · no longer news when focus hours ended",
      "A payment failed. Not shown · already settled by a later message",
    ]);
    await expect(items.nth(0).locator(".set-row-title")).toHaveText("Banner 1 · 10 minutes ago");
    await expect(items.nth(2)).toHaveClass(/is-quiet/);
    await expect(items.nth(1)).not.toHaveClass(/is-quiet/);

    // Each test is followed by a read of the preferences and then of the
    // history, which may land after the answer is shown: the next step waits
    // for it, so the count of polls below starts from a settled one.
    const test = pane(page).getByRole("button", { name: "Send a test" });
    const testSays = async (said: string) => {
      const before = shell.callsOf("notify_history").length;
      await test.click();
      await expect(pane(page).locator(".set-actions [role=status]")).toHaveText(said);
      await expect.poll(() => shell.callsOf("notify_history").length).toBe(before + 1);
    };
    for (const [answer, said] of [
      ["shown", "Sent. If nothing appeared, allow Ovel in your system's notification settings."],
      ["off", "Not sent: notifications are off."],
      ["failed", "The system would not show it."],
    ]) {
      shell.on("notify_test", answer);
      await testSays(said);
    }
    shell.on("notify_test", (c) => c.err("No notification service on this desktop."));
    await testSays("No notification service on this desktop.");

    const reads = shell.callsOf("notify_history").length;
    await page.clock.runFor(10_000);
    await expect.poll(() => shell.callsOf("notify_history").length).toBe(reads + 1);
    await nav(page).getByRole("button", { name: "About" }).click();
    await page.clock.runFor(30_000);
    await postsArrived(page, shell);
    expect(shell.callsOf("notify_history").length).toBe(reads + 1);
  });
});

test.describe("personalization and writing style", () => {
  const prefs = { callMe: "Ada", tone: "direct", length: "default", traits: ["candid", "plain"], avoid: [], instructions: "" };
  const save = (page: Page) => pane(page).getByRole("button", { name: "Save", exact: true });
  const reset = (page: Page) => pane(page).getByRole("button", { name: "Reset to default" });
  const trait = (page: Page, name: string) => pane(page).getByRole("group", { name: "Traits" }).getByRole("button", { name });

  test("a draft against the saved set: toggles back, another order, reset, the counter and the saves", async ({ page, app, shell }) => {
    const first = shell.next("personal_get");
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await open(page, "Personalization");
    await expect(pane(page).getByRole("textbox", { name: "What should Ovel call you?" })).toBeDisabled();
    await expect(reset(page)).toBeDisabled();
    (await first).ok({ prefs, block: "Call the founder Ada." });
    await expect(pane(page).getByRole("textbox", { name: "What should Ovel call you?" })).toHaveValue("Ada");
    await expect(pane(page).locator(".set-told")).toHaveText("Call the founder Ada.");
    await expect(save(page)).toBeDisabled();

    await trait(page, "Humour").click();
    await expect(pane(page).getByText("Not saved yet")).toBeVisible();
    await expect(save(page)).toBeEnabled();
    await trait(page, "Humour").click();
    await expect(pane(page).getByText("Not saved yet")).toHaveCount(0);
    await expect(save(page)).toBeDisabled();
    // The same traits in another order are no change.
    await trait(page, "Candid").click();
    await trait(page, "Candid").click();
    await expect(save(page)).toBeDisabled();

    await pane(page).getByRole("textbox", { name: /^Instructions for Ovel/ }).fill("x".repeat(1234));
    await expect(pane(page).locator("[data-counter]")).toHaveText("1,234 / 1,500");
    await save(page).click();
    const set = await shell.next("personal_set");
    expect(set.args).toEqual({ prefs: { ...prefs, traits: ["plain", "candid"], instructions: "x".repeat(1234) } });
    set.ok({ prefs: { ...prefs, instructions: "x".repeat(1234) }, block: "Call the founder Ada." });
    await expect(pane(page).getByRole("status")).toHaveText("Saved. Your next message uses it.");

    await reset(page).click();
    const toDefault = await shell.next("personal_set");
    expect(toDefault.args).toEqual({
      prefs: { callMe: "", tone: "default", length: "default", traits: [], avoid: [], instructions: "" },
    });
    toDefault.ok({ prefs: toDefault.args.prefs, block: null });
    await expect(pane(page).getByRole("status")).toHaveText("Saved. Ovel talks the way it always has.");
    await expect(pane(page)).toContainText("Nothing yet. Ovel talks the way it always has.");
    await expect(reset(page)).toBeDisabled();

    // A draft that holds the defaults without being saved still disables the reset.
    await pane(page).getByRole("radiogroup", { name: "Tone" }).getByRole("radio", { name: "Warm" }).click();
    await expect(reset(page)).toBeEnabled();
    await pane(page).getByRole("radiogroup", { name: "Tone" }).getByRole("radio", { name: "Default" }).click();
    await expect(reset(page)).toBeDisabled();
  });

  test("what Ovel is told names Ovel Cloud only for an install that has one", async ({ page, app, shell }) => {
    shell.on("personal_get", { prefs, block: null });
    for (const [session, cloud] of [[LOCAL_ONLY, false], [SIGNED_IN, true]] as const) {
      await openApp(page, app.url, shell, session);
      await open(page, "Personalization");
      const note = pane(page).locator(".set-text", { hasText: /^Added to every chat/ });
      await expect(note).toContainText("Drafted replies follow Writing style instead. Kept on this computer.");
      if (cloud) await expect(note).toContainText("Ovel Cloud writes with the server’s own instructions and does not see this yet.");
      else await expect(note).not.toContainText("Ovel Cloud");
    }
  });

  test("an answer of the wrong shape is refused in one sentence", async ({ page, app, shell }) => {
    shell.on("personal_get", { prefs: { ...prefs, tone: "loud" }, block: null });
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await open(page, "Personalization");
    await expect(pane(page).locator(".set-line.is-bad")).toHaveText("Ovel could not read your personalization settings.");
    await expect(pane(page).getByRole("textbox", { name: "What should Ovel call you?" })).toBeDisabled();
  });

  test("writing style: none to learn from, the samples, excluding one, and a failed change", async ({ page, app, shell }) => {
    let status: unknown = { enabled: true, available: 0, preview: [] };
    shell.on("style_status", (c) => c.ok(status));
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await open(page, "Writing style");
    await expect(pane(page).getByRole("checkbox", { name: /^Write drafts in my voice/ })).toBeChecked();
    await expect(pane(page)).toContainText("No sent emails long enough to learn from yet. Drafts are written in a plain voice until there are.");

    status = {
      enabled: true,
      available: 12,
      preview: [
        { messageId: "m1", to: ["bo@client.example"], subject: "Numbers", text: "Here they are." },
        { messageId: "m2", to: [], subject: null, text: "Thanks!" },
      ],
    };
    await nav(page).getByRole("button", { name: "About" }).click();
    await nav(page).getByRole("button", { name: "Writing style" }).click();
    await expect(pane(page)).toContainText("12 of your sent emails can be used. A draft sees at most three, like these:");
    await expect(pane(page).locator(".set-samples .set-row-title")).toHaveText(["To bo@client.example · Numbers", "To someone"]);
    shell.on("style_exclude", null);
    const reads = shell.callsOf("style_status").length;
    await pane(page).getByRole("button", { name: "Don’t learn from this one" }).first().click();
    await expect.poll(() => shell.callsOf("style_exclude").map((c) => c.args)).toEqual([{ id: "m1" }]);
    await expect.poll(() => shell.callsOf("style_status").length).toBe(reads + 1);

    shell.on("style_set_enabled", (c) => c.err("The setting could not be stored."));
    await pane(page).getByRole("checkbox", { name: /^Write drafts in my voice/ }).click();
    await expect(pane(page).locator(".set-line.is-bad")).toHaveText("The setting could not be stored.");
    await expect(pane(page).getByRole("checkbox", { name: /^Write drafts in my voice/ })).toBeChecked();
    expect(shell.callsOf("style_set_enabled").map((c) => c.args)).toEqual([{ on: false }]);
  });
});

test.describe("the debug log views", () => {
  const call = (id: number, at: string, patch: Record<string, unknown> = {}) => ({
    id,
    kind: "http",
    at,
    ok: true,
    status: 200,
    method: "GET",
    host: "api.example.com",
    path: `/v1/item/${id}`,
    duration_ms: 850,
    redacted: false,
    error: null,
    sent: null,
    response: `{"id":${id}}`,
    ...patch,
  });
  const log = (page: Page, name: string) => page.getByRole("dialog", { name });

  test("network calls: read at once and every 5 s while open, by day, the first selected, a redacted one, and none after closing", async ({ page, app, shell }) => {
    await page.clock.install({ time: NOW });
    let calls: unknown[] = [
      call(1, new Date(NOW - 60_000).toISOString()),
      call(2, new Date(NOW - 86_400_000).toISOString(), { ok: false, status: 502, redacted: true, response: null, error: "bad gateway", duration_ms: 1500 }),
      call(3, "2026-03-03T10:00:00Z"),
      call(4, "garbled"),
    ];
    shell.on("debug_calls", (c) => c.ok(calls));
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await pauseClockAt(page, NOW + 2_000);
    await open(page, "Debug");
    await expect(pane(page)).toContainText("Every call off this machine — Ovel API, local models, web search.");
    await expect(pane(page)).toContainText("Every model turn — which model, what was sent, what came back.");
    await pane(page).getByRole("button", { name: "Open Logs Terminal" }).click();
    const view = log(page, "Logs Terminal");
    await expect(view).toBeVisible();
    await expect(view.locator(".modal-desc")).toHaveText("Every call this app made off this machine. Ovel API bodies are withheld at write.");
    await expect(view.locator(".debuglog-day")).toHaveText(["Today", "Yesterday", "3 Mar", "Unknown"]);
    // The read is sent from an effect after the dialog shows; once its answer
    // is on the page it has certainly arrived.
    expect(shell.callsOf("debug_calls").map((c) => c.args)).toEqual([{ kind: "http", limit: 200 }]);
    await expect(view.getByText(/^Updated \d\d:\d\d:\d\d$/)).toBeVisible();
    const detail = view.locator(".debuglog-detail");
    await expect(detail.locator(".debuglog-kicker")).toHaveText("API request");
    await expect(detail.locator(".debuglog-title")).toHaveText("GET /v1/item/1");
    await expect(detail.locator("dd")).toHaveText(["✓ 200", "api.example.com", /Mar/, "850ms"]);

    await view.getByRole("list", { name: "Calls" }).getByRole("button").nth(1).click();
    await expect(detail.locator("dd").first()).toHaveText("✕ 502");
    await expect(detail.locator("dd").last()).toHaveText("1.5s");
    // The redaction note stands above the blocks.
    await expect(detail.locator(".debuglog-redacted, .debuglog-block h5")).toHaveText([
      "Redacted — this call carried your Ovel account's data. Its body was withheld when the call was recorded and never reached disk.",
      "Error",
    ]);

    calls = [calls[0]];
    await page.clock.runFor(5_000);
    await expect.poll(() => shell.callsOf("debug_calls").length).toBe(2);
    await expect(detail).toHaveText("Select a call to see its detail.");
    await page.keyboard.press("Escape");
    await page.clock.runFor(1_000);
    await expect(view).toHaveCount(0);
    await page.clock.runFor(20_000);
    await postsArrived(page, shell);
    expect(shell.callsOf("debug_calls")).toHaveLength(2);
  });

  test("calls the log could not keep read as its own note in the list", async ({ page, app, shell }) => {
    const gap = "3 calls were not logged: too many were waiting to be written";
    shell.on("debug_calls", [
      call(5, new Date().toISOString(), { ok: false, status: null, method: null, host: null, path: null, response: null, error: gap, duration_ms: 0 }),
      call(1, new Date().toISOString()),
    ]);
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await open(page, "Debug");
    await pane(page).getByRole("button", { name: "Open Logs Terminal" }).click();
    const rows = log(page, "Logs Terminal").getByRole("list", { name: "Calls" }).getByRole("button");
    await expect(rows.first()).toContainText(gap);
    await expect(rows.nth(1)).toContainText("GET /v1/item/1");
  });

  test("model turns: the route, the foot, and a failed read as an empty list", async ({ page, app, shell }) => {
    shell.on("debug_calls", [
      { id: 9, kind: "ai", at: new Date().toISOString(), ok: true, model: "qwen3:8b", route: "local", duration_ms: 40, redacted: false, sent: "Hello", response: "Hi" },
    ]);
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await open(page, "Debug");
    await pane(page).getByRole("button", { name: "Open AI Logs" }).click();
    const view = log(page, "AI Logs");
    await expect(view.locator(".debuglog-detail .debuglog-kicker")).toHaveText("AI call");
    await expect(view.locator(".debuglog-detail dd")).toHaveText(["✓ ok", "local", /./, "40ms"]);
    await expect(view.locator(".debuglog-block h5")).toHaveText(["Sent to the model", "Response"]);
    await expect(view).toContainText("System prompt withheld by construction — it has no way into this log.");
    shell.on("debug_calls", (c) => c.err("the ring could not be read"));
    await view.getByRole("button", { name: "Refresh" }).click();
    await expect(view.getByRole("list", { name: "AI calls" })).toHaveText("Nothing yet. Model turns appear as they run.");
  });
});

test.describe("your data and the usage record", () => {
  const stats = { messages: 1234, bodiesOnlyHere: 40, chains: 300, summarisedChains: 280, bytes: 1_572_864, lastTrouble: "the server hung up" };
  const chains = [{ id: "c1", pendingMessages: 2 }, { id: "c2", pendingMessages: 1 }, { id: "c3", pendingMessages: 0 }];
  const figures = (page: Page) => pane(page).locator(".set-figure dd");

  test("the figures, a sync's lines with a trouble that does not end it, its result, and events after leaving dropped", async ({ page, app, shell }) => {
    shell.on("index_stats", stats).on("index_chains", chains).on("facts", []).on("fact_summary", []).on("otel_state", { endpoint: null });
    await openApp(page, app.url, shell, SIGNED_IN);
    await open(page, "Your data");
    await expect(figures(page)).toHaveText(["1,234", "40", "300", "280", "1.5 MB"]);
    await expect(pane(page)).toContainText("Ovel’s servers delete message text after 30 days.");
    await expect(pane(page).locator(".set-figure").nth(3)).toHaveAttribute("title", "2 behind their latest messages");
    await expect(pane(page).locator(".set-line.is-bad")).toHaveText("Last attempt to read your mail failed: the server hung up");
    await expect(pane(page).getByRole("button", { name: "Summarise (2)" })).toBeEnabled();
    await expect(pane(page)).toContainText("This build reports nothing.");
    await expect(pane(page)).toContainText("Nothing recorded yet.");

    await pane(page).getByRole("button", { name: "Catch up" }).click();
    const sync = await shell.next("index_sync");
    expect(sync.args.full).toBe(false);
    await expect(pane(page).locator("[data-progress]")).toHaveText("catching up…");
    await expect(pane(page).getByRole("button", { name: "Read everything" })).toBeDisabled();
    sync.send("onEvent", { kind: "page", page: 1, inserted: 20, updated: 0 });
    sync.send("onEvent", { kind: "trouble", step: "bodies", message: "one message could not be read" });
    sync.send("onEvent", { kind: "page", page: 2, inserted: 40, updated: 3 });
    await expect(pane(page).locator("[data-progress]")).toHaveText("page 2 — 40 new, 3 updated");
    await expect(pane(page).locator(".set-line.is-bad")).toHaveText("bodies: one message could not be read");
    sync.send("onEvent", { kind: "body", fetched: 5, of: 9 });
    await expect(pane(page).locator("[data-progress]")).toHaveText("keeping message 5 of 9");
    sync.send("onEvent", { kind: "chains", chains: 12 });
    await expect(pane(page).locator("[data-progress]")).toHaveText("grouped into 12 conversations");
    const reads = shell.callsOf("index_stats").length;
    sync.ok({ inserted: 40, updated: 3, bodiesRescued: 2, chains: 12, truncated: true });
    await expect(pane(page).locator("[data-result]")).toHaveText(
      "40 new, 3 updated · 2 kept before Ovel deletes them · 12 conversations · more to read — run it again",
    );
    await expect(pane(page).locator("[data-progress]")).toHaveCount(0);
    await expect.poll(() => shell.callsOf("index_stats").length).toBe(reads + 1);

    // A summary left running when the section goes changes nothing after.
    await pane(page).getByRole("button", { name: "Summarise (2)" }).click();
    const run = await shell.next("index_summarise");
    run.send("onEvent", { kind: "chain", done: 1, of: 2, title: "Invoice 42", id: "c1" });
    await expect(pane(page).locator("[data-progress]")).toHaveText("1 of 2 — Invoice 42");
    await nav(page).getByRole("button", { name: "About" }).click();
    run.send("onEvent", { kind: "chain", done: 2, of: 2, title: null, id: "c2" });
    run.ok({ summarised: 2, starved: 0, sentencesDropped: 1, failed: 0 });
    await nav(page).getByRole("button", { name: "Your data" }).click();
    await expect(figures(page)).toHaveText(["1,234", "40", "300", "280", "1.5 MB"]);
    await expect(pane(page).locator("[data-progress], [data-result]")).toHaveCount(0);
  });

  test("local-only, deleting with and without an account key, and a failed deletion keeps the dialog", async ({ page, app, shell }) => {
    shell.on("index_stats", { ...stats, lastTrouble: null, bytes: 1536 }).on("index_chains", []);
    shell.on("facts", []).on("fact_summary", []).on("otel_state", { endpoint: null });
    shell.on("index_identity", { account: "acct-1", mailAccount: null, ownerEmails: [], mailbox: null });
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await open(page, "Your data");
    await expect(figures(page).last()).toHaveText("2 KB");
    // No Ovel server holds the mail, nothing to sign in to, and no hosted mailbox to read.
    await expect(pane(page).locator(".set-text").first()).toHaveText(
      "Your mail comes to this computer from your own mailboxes; no Ovel server holds any of it. This computer keeps everything, on your disk, until you delete it here.",
    );
    await expect(pane(page)).not.toContainText("Sign in");
    await expect(pane(page).getByRole("button", { name: "Catch up" })).toHaveCount(0);
    await expect(pane(page).getByRole("button", { name: "Read everything" })).toHaveCount(0);
    await expect(pane(page).getByRole("button", { name: "Summarise", exact: true })).toBeEnabled();

    shell.on("index_forget", (c) => c.err("The index is busy."));
    await pane(page).getByRole("button", { name: "Delete everything" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete everything?" });
    await expect(confirm).toContainText("This deletes every message, conversation and summary from this computer — 1,234 messages, 2 KB.");
    await expect(confirm).toContainText(
      "Mail your mailboxes still hold can be read into this computer again. Anything they no longer hold exists nowhere else, and this deletes it permanently.",
    );
    await expect(confirm).not.toContainText("from Ovel");
    await confirm.getByRole("button", { name: "Delete everything" }).click();
    await expect(confirm.locator(".set-line.is-bad")).toHaveText("The index is busy.");
    shell.on("index_forget", 1234);
    await confirm.getByRole("button", { name: "Delete only this account’s mail" }).click();
    await expect(confirm).toHaveCount(0);
    await expect(pane(page).locator("[data-result]")).toHaveText("1,234 message(s) deleted from this machine.");
    expect(shell.callsOf("index_forget").map((c) => c.args)).toEqual([
      { scope: "all", id: null },
      { scope: "account", id: "acct-1" },
    ]);
  });

  test("the usage record's two lenses, its wording and its erasing", async ({ page, app, shell }) => {
    shell.on("index_stats", stats).on("index_chains", []).on("otel_state", { endpoint: "https://otel.example/v1" });
    shell.on("fact_summary", [
      { event: "launched", name: null, times: 3, counted: 0, averageMs: 850, slowestMs: 1500 },
      { event: "summarised", name: null, times: 2, counted: 14, averageMs: 120_000, slowestMs: null },
    ]);
    shell.on("facts", [
      { event: "summarised", name: null, n: 7, ms: 1500, at: "2026-03-10T09:05:00Z", tokensIn: 1200, tokensOut: null, exported: true },
      { event: "launched", name: null, n: null, ms: null, at: "garbled", exported: false },
    ]);
    shell.on("forget_facts", 2).on("forget_debug_calls", 5);
    await openApp(page, app.url, shell, SIGNED_IN);
    await open(page, "Your data");
    const usage = pane(page).getByRole("region", { name: "What Ovel has been doing" });
    await expect(usage).toContainText("Marked lines have gone to https://otel.example/v1.");
    await expect(usage.locator("tbody tr").nth(0).locator("td")).toHaveText(["opened Ovel", "3", "", "850ms", "1.5s"]);
    await expect(usage.locator("tbody tr").nth(1).locator("td")).toHaveText(["summarised conversations", "2", "14", "2m", ""]);
    await usage.getByRole("tab", { name: "Every line 2" }).click();
    await expect(usage.locator(".set-fact").nth(0)).toHaveText(/summarised conversations 7 1200 → \? 1\.5s sent$/);
    await expect(usage.locator(".set-fact").nth(1)).toHaveText("garbled opened Ovel");
    const reads = shell.callsOf("facts").length;
    await usage.getByRole("button", { name: "Erase this record" }).click();
    await expect.poll(() => shell.callsOf("facts").length).toBe(reads + 1);
    await usage.getByRole("button", { name: "Erase the debug log" }).click();
    await expect.poll(() => shell.callsOf("forget_debug_calls").length).toBe(1);
  });
});
