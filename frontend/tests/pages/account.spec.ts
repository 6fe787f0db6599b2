// The account menu at the rail's foot, the update state with its toast, and
// the problem report.
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { LOCAL_ONLY, openApp, postsArrived, SIGNED_IN, WANTED } from "./sessions";

const START = new Date("2026-03-10T09:00:00Z").getTime();
const CURRENT = { state: "current", version: "0.22.0" };
const ready = (version: string) => ({ state: "ready", version, current: "0.22.0", notes: "Faster mornings." });
const focus = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));
const toast = (page: Page) => page.locator(".update-toast");
const row = (page: Page) => page.locator(".acct-row");
const menu = (page: Page) => page.getByRole("dialog", { name: "Account" });

test.describe("updates", () => {
  test("one check at start; two asked at once make one call; a focus checks only five minutes after the last", async ({ page, app, shell }) => {
    await page.clock.install({ time: START });
    await openApp(page, app.url, shell, LOCAL_ONLY);
    const first = await shell.next("update_standing");
    await page.clock.pauseAt(START + 60_000);
    // A focus while the first check runs asks for nothing more.
    await focus(page);
    await postsArrived(page, shell);
    expect(shell.callsOf("update_standing")).toHaveLength(1);
    first.ok(CURRENT);
    await page.clock.runFor(4 * 60_000 - 60_000);
    await focus(page);
    await postsArrived(page, shell);
    expect(shell.callsOf("update_standing")).toHaveLength(1);
    // The first check began a moment after START, as the page loaded.
    await page.clock.runFor(65_000);
    await focus(page);
    (await shell.next("update_standing")).ok(CURRENT);
    await postsArrived(page, shell);
    expect(shell.callsOf("update_standing")).toHaveLength(2);
    // Then the half-hourly check.
    await page.clock.runFor(30 * 60_000);
    await expect.poll(() => shell.callsOf("update_standing").length).toBe(3);
    await expect(toast(page)).toHaveCount(0);
  });

  test("the toast: dismissed for one version, shown for a newer; downloading, installing and the restart", async ({ page, app, shell }) => {
    await page.clock.install({ time: START });
    let standing: unknown = ready("1.2.0");
    shell.on("update_standing", (c) => c.ok(standing));
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await expect(toast(page)).toHaveAttribute("role", "status");
    await expect(toast(page).locator(".update-toast-line")).toHaveText("Ovel 1.2.0 is out. You have 0.22.0.");
    await expect(toast(page)).toHaveAttribute("data-tone", "attention");
    await toast(page).getByRole("button", { name: "Dismiss" }).click();
    await expect(toast(page)).toHaveCount(0);

    standing = ready("1.3.0");
    await page.clock.runFor(5 * 60_000);
    await focus(page);
    await expect(toast(page).locator(".update-toast-line")).toHaveText("Ovel 1.3.0 is out. You have 0.22.0.");
    await toast(page).getByRole("button", { name: "Install" }).click();
    const install = await shell.next("update_install");
    install.send("progress", { step: "downloading", got: 10, total: 40 });
    await expect(toast(page).locator(".update-toast-line")).toHaveText("Downloading… 25%");
    install.send("progress", { step: "downloading", got: 40, total: 40 });
    await expect(toast(page).locator(".update-toast-line")).toHaveText("Downloading… 99%");
    await expect(toast(page).getByRole("button")).toHaveCount(0);
    install.send("progress", { step: "installing" });
    await expect(toast(page).locator(".update-toast-line")).toHaveText("Installing…");
    install.send("progress", { step: "installed" });
    install.ok(null);
    await expect(toast(page).locator(".update-toast-line")).toHaveText("Updated. Restart to use the new version.");
    await expect(toast(page).getByRole("button")).toHaveText(["Restart"]);
    await toast(page).getByRole("button", { name: "Restart" }).click();
    await expect.poll(() => shell.callsOf("update_relaunch").length).toBe(1);
  });

  test("a failed install shows its sentence in bad tone with Try again", async ({ page, app, shell }) => {
    shell.on("update_standing", ready("1.2.0")).on("update_install", (c) => c.err("The download was cut short."));
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await toast(page).getByRole("button", { name: "Install" }).click();
    await expect(toast(page).locator(".update-toast-line")).toHaveText("The download was cut short.");
    await expect(toast(page)).toHaveAttribute("data-tone", "bad");
    await toast(page).getByRole("button", { name: "Try again" }).click();
    await expect.poll(() => shell.callsOf("update_install").length).toBe(2);
  });
});

test.describe("the account menu", () => {
  test("local-only: the mailbox's name, this machine, no sign-out; the folder; where work runs", async ({ page, app, shell }) => {
    await page.addInitScript(() => localStorage.setItem("ovel.workspace", JSON.stringify("/home/ada/Notes")));
    shell
      .on("index_identity", { account: "acct-1", mailAccount: null, ownerEmails: [], mailbox: { name: "Grace Hopper", address: "grace@example.com" } })
      .on("attach_workspace", { path: "/home/ada/Notes", docs: 4, readable: 300, readableCapped: true, claude: true })
      .on("update_standing", CURRENT)
      .on("ai_config", { actions: [] })
      .on("list_models", (c) => c.err("connection refused"))
      .on("model_routes", [{ route: "claude", ready: false, why: "Claude's tool is not installed.", models: [] }]);
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await expect(row(page)).toContainText("Grace Hopper");
    await expect(row(page)).toHaveAttribute("title", "grace@example.com");
    await row(page).click();
    const m = menu(page);
    await expect(m.locator(".acct-status")).toHaveText("on this machine");
    await expect(m.getByRole("region", { name: "This Ovel runs here" })).toContainText("No Ovel account, by configuration.");
    await expect(m.getByRole("button", { name: "Sign out" })).toHaveCount(0);
    const see = m.getByRole("region", { name: "What Ovel can see" });
    await expect(see.locator(".acct-folder")).toHaveText("Notes");
    await expect(see.locator(".acct-folder")).toHaveAttribute("title", "/home/ada/Notes");
    await expect(see).toContainText("300+ files Ovel can read");
    await expect(see).toContainText("4 in docs/, written by Ovel");
    await expect(see).toContainText("Claude is on call");
    await expect(m.locator(".acct-foot")).toContainText("Ovel 0.22.0 · up to date");

    const runs = m.getByRole("region", { name: "Runs on" });
    await expect(runs.locator(".acct-route-why")).toHaveText(["Claude's tool is not installed."]);
    await runs.getByRole("button", { name: "Claude" }).click();
    await expect(runs.getByRole("listbox", { name: "Claude models" }).getByRole("option")).toHaveText([
      "Default",
      "Fable 5.1",
      "Opus 5.5",
      "Sonnet 5.5",
      "Haiku 4.5",
    ]);
    await runs.getByRole("button", { name: /^Your Machine/ }).click();
    await expect(runs.locator(".acct-flyout")).toContainText("Ollama isn’t answering. Start it with ollama serve.");
    await page.keyboard.press("Escape");
    await expect(m).toHaveCount(0);

    // With the server up but nothing pulled; then a model to pick.
    shell.on("list_models", []);
    await row(page).click();
    await runs.getByRole("button", { name: /^Your Machine/ }).click();
    await expect(runs.locator(".acct-flyout")).toContainText("Ollama has no models pulled.");
    await page.keyboard.press("Escape");
    shell.on("list_models", ["llama3.1:8b", "qwen3:8b"]);
    await row(page).click();
    await runs.getByRole("button", { name: /^Your Machine/ }).click();
    await runs.getByRole("option", { name: "qwen3:8b" }).click();
    await expect(m).toHaveCount(0);
    await expect.poll(() => shell.callsOf("set_ai_all").map((c) => c.args)).toEqual([{ route: "local", model: "qwen3:8b" }]);

    await row(page).click();
    await m.getByRole("button", { name: "Set each kind of work on its own…" }).click();
    await expect(m).toHaveCount(0);
    const integrations = page.getByRole("dialog", { name: "Integrations" });
    await expect(integrations.locator(".secdlg-pane")).toHaveAttribute("data-section", "ai");
  });

  test("offline: signed in, offline and waiting; missing permissions; a waiting update", async ({ page, app, shell }) => {
    const account = { ...SIGNED_IN.account, scopes: ["ovel.me.read"] };
    shell.on("update_standing", ready("1.2.0"));
    await openApp(page, app.url, shell, { ...SIGNED_IN, offline: true, account, wantedScopes: WANTED });
    await expect(row(page)).toContainText("Signed in");
    await expect(row(page)).toHaveClass(/is-attention/);
    await expect(row(page)).toHaveAttribute("title", /^Sign in again: Ovel cannot .+ with this session$/);
    await row(page).click();
    const m = menu(page);
    await expect(m.locator(".acct-status")).toHaveText("offline");
    await expect(m.locator(".acct-status")).toHaveClass(/is-waiting/);
    await expect(m.locator(".acct-email")).toHaveText("ada@example.com");
    const scopes = m.getByRole("region", { name: "Ovel can do more than this session allows" });
    await expect(scopes.getByRole("listitem")).toHaveCount(3);
    const newer = m.getByRole("region", { name: "A newer Ovel" });
    await expect(newer).toContainText("Ovel 1.2.0 is out. You have 0.22.0.");
    await expect(newer).toContainText("Faster mornings.");
    await expect(newer.getByRole("button", { name: "Install" })).toBeVisible();
    await expect(m.getByRole("button", { name: "Sign out" })).toBeVisible();
    await scopes.getByRole("button", { name: "Sign in again" }).click();
    await expect(m).toHaveCount(0);
    await expect.poll(() => shell.callsOf("sign_in").length).toBe(1);
  });
});

test.describe("the account menu and the keyboard, in small windows", () => {
  for (const [width, height] of [
    [570, 430],
    [960, 540],
  ]) {
    test(`at ${width}×${height} its head is inside the window; Escape gives the row back the focus, and Tab past its end closes it`, async ({ page, app, shell }) => {
      await page.setViewportSize({ width, height });
      shell.on("update_standing", ready("1.2.0"));
      await openApp(page, app.url, shell, { ...SIGNED_IN, account: { ...SIGNED_IN.account, scopes: ["ovel.me.read"] } });
      await row(page).scrollIntoViewIfNeeded();
      await row(page).click();
      const m = menu(page);
      await expect(m).toBeVisible();
      const box = (await m.boundingBox())!;
      expect(box.y).toBeGreaterThanOrEqual(0);
      expect(box.y + box.height).toBeLessThanOrEqual(height);
      for (const head of [m.locator(".acct-head-name"), m.locator(".acct-email")]) {
        const r = (await head.boundingBox())!;
        expect(r.y).toBeGreaterThanOrEqual(box.y);
        expect(r.y + r.height).toBeLessThanOrEqual(height);
      }

      // Escape from an item inside it.
      await m.getByRole("button").first().focus();
      await page.keyboard.press("Escape");
      await expect(m).toHaveCount(0);
      await expect(row(page)).toBeFocused();

      // Tab through every item and once more: it closes behind the focus.
      await page.keyboard.press("Enter");
      await expect(m).toBeVisible();
      const stops = await m.evaluate((el) => el.querySelectorAll("button, [tabindex='0'], a[href], input").length);
      for (let i = 0; i <= stops; i++) await page.keyboard.press("Tab");
      await expect(m).toHaveCount(0);
      await expect(row(page)).not.toBeFocused();
    });
  }
});

test.describe("the problem report", () => {
  const report = {
    app_version: "0.22.0",
    os: "linux",
    arch: "x86_64",
    route: "local",
    signed_in: false,
    install_id: null,
    message: "The brief never came.",
    diagnostics: null,
  };
  const dialog = (page: Page) => page.getByRole("dialog", { name: "Report a problem" });
  const box = (page: Page) => dialog(page).getByRole("textbox");
  const send = (page: Page) => dialog(page).getByRole("button", { name: "Send" });

  test("spaces cannot be sent; unticked sends null diagnostics and reads no log; an id says so and empties the box", async ({ page, app, shell }) => {
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await page.getByRole("button", { name: "Report a problem" }).click();
    await expect(box(page)).toBeFocused();
    await expect(box(page)).toHaveAttribute("placeholder", "What happened, and what you expected instead");
    await box(page).fill("   ");
    await expect(send(page)).toBeDisabled();
    await box(page).fill("The brief never came.");
    await send(page).click();
    const call = await shell.next("report_send");
    expect(call.args).toEqual({ message: "The brief never came.", diagnostics: null });
    await expect(dialog(page).getByRole("button", { name: "Sending…" })).toBeDisabled();
    call.ok({ why: null, id: "r1", report });
    await expect(dialog(page).locator(".report-status")).toHaveText("Sent. Its id is r1.");
    await expect(box(page)).toHaveValue("");
    expect(shell.callsOf("debug_calls")).toHaveLength(0);
  });

  test("ticked: both logs read at once; a refusal can be copied as the plain report", async ({ page, app, shell }) => {
    await page.addInitScript(() => {
      Object.defineProperty(navigator, "clipboard", {
        value: { writeText: (t: string) => ((window as unknown as { copied: string }).copied = t, Promise.resolve()) },
      });
    });
    await openApp(page, app.url, shell, LOCAL_ONLY);
    await page.getByRole("button", { name: "Report a problem" }).click();
    await box(page).fill("The brief never came.");
    await dialog(page).getByRole("checkbox").check();
    await send(page).click();
    const [a, b] = [await shell.next("debug_calls"), await shell.next("debug_calls")];
    expect([a.args, b.args]).toEqual([
      { kind: "http", limit: 200 },
      { kind: "ai", limit: 200 },
    ]);
    a.ok([{ kind: "http", at: "2026-03-10T08:00:00Z", ok: true, status: 200, method: "GET", host: "api.example.com", path: "/v1/me", duration_ms: 12 }]);
    b.ok([{ kind: "ai", at: "2026-03-10T08:30:00Z", ok: false, model: "qwen3:8b", route: "local", duration_ms: 900, error: "timed out" }]);
    const call = await shell.next("report_send");
    const diagnostics =
      "2026-03-10T08:30:00Z ai qwen3:8b (local) → FAILED 900ms\n  error: timed out\n" +
      "2026-03-10T08:00:00Z http GET api.example.com/v1/me → 200 ok 12ms";
    expect(call.args).toEqual({ message: "The brief never came.", diagnostics });
    call.ok({ why: "Could not reach Ovel: connection refused.", id: null, report: { ...report, diagnostics } });
    await expect(dialog(page).locator(".report-status")).toHaveText("Could not reach Ovel: connection refused.");
    await expect(box(page)).toHaveValue("The brief never came.");
    await dialog(page).getByRole("button", { name: "Copy the report" }).click();
    await expect(dialog(page).locator(".report-status")).toHaveText("Copied to your clipboard.");
    expect(await page.evaluate(() => (window as unknown as { copied: string }).copied)).toBe(
      [
        "— Ovel problem report —",
        "Ovel 0.22.0 · linux/x86_64",
        "route: local · signed in: no",
        "install id: —",
        "",
        "The brief never came.",
        "",
        "— recent activity (redacted at capture) —",
        diagnostics,
      ].join("\n"),
    );
    // Typing again goes back to idle; the text and tick stay between openings.
    await box(page).press("End");
    await box(page).type("!");
    await expect(dialog(page).locator(".report-status")).toHaveText("");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Report a problem" }).click();
    await expect(box(page)).toHaveValue("The brief never came.!");
    await expect(dialog(page).getByRole("checkbox")).toBeChecked();
  });
});
