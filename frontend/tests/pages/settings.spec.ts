// The Settings dialog: its sections, what Ovel does with the background
// reader, what Ovel files, updates and about, devices and syncing, the
// founder's addresses and the notifications.
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { LOCAL_ONLY, openApp, postsArrived, SIGNED_IN } from "./sessions";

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
    await page.clock.pauseAt(NOW + 5_000);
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
    await focusBox(page).check();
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
    await page.clock.pauseAt(NOW + 5_000);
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

    const test = pane(page).getByRole("button", { name: "Send a test" });
    for (const [answer, said] of [
      ["shown", "Sent. If nothing appeared, allow Ovel in your system's notification settings."],
      ["off", "Not sent: notifications are off."],
      ["failed", "The system would not show it."],
    ]) {
      shell.on("notify_test", answer);
      await test.click();
      await expect(pane(page).locator(".set-actions [role=status]")).toHaveText(said);
    }
    shell.on("notify_test", (c) => c.err("No notification service on this desktop."));
    await test.click();
    await expect(pane(page).locator(".set-actions [role=status]")).toHaveText("No notification service on this desktop.");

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
