// The set-up page: the route picker, the local reader's line, bar and
// button by status, the reader's polling on the page's clock, and taking
// the page out of the rail.
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { LOCAL_ONLY, openApp, postsArrived } from "./sessions";
import type { StandIn } from "../support/standin";

const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });
const column = (page: Page) => page.locator(".colscroll");
const readerLine = (page: Page) => page.locator("[data-reader]");

const reader = (over: Record<string, unknown> = {}) => ({
  installed: true,
  running: true,
  model: null,
  canInstall: true,
  remote: false,
  error: null,
  work: null,
  ...over,
});
const READY = reader({ model: "llama3.1:8b" });

const action = (route: string) => ({
  id: "chat",
  label: "Chat",
  blurb: "Conversations with Ovel.",
  route,
  model: null,
  allowed: ["local", "claude", "openai", "ovel"],
  needsChoice: false,
});
const config = (route: string) => ({ actions: [action(route)] });

/** Opens the app for a founder with no folder and no mailbox, the chat on `chat`, and goes to the set-up page. */
async function openSetup(page: Page, url: string, shell: StandIn, chat = "local") {
  shell.on("mail_accounts", []).on("ai_config", config(chat));
  await openApp(page, url, shell, LOCAL_ONLY);
  await rail(page).getByRole("button", { name: /^Set up/ }).click();
  await expect(column(page)).toHaveAttribute("data-view", "setup");
}

/** Makes the page read the reader's status again, as a focus of the window does. */
const focus = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));

test("the route picker: a route that cannot answer says why, the chosen one runs the work, and a press sends it for all work", async ({ page, app, shell }) => {
  shell
    .on("model_routes", [
      { route: "local", ready: false, why: "Ollama is not running", models: [] },
      { route: "claude", ready: true, why: null, models: [] },
      { route: "openai", ready: true, why: null, models: [] },
    ])
    .on("ollama_status", READY);
  await openSetup(page, app.url, shell, "openai");
  const step = page.locator(".setup-step", { hasText: "Somewhere to think" });
  await expect(step.locator(".setup-say")).toHaveText("Claude can answer, and the picker is set to OpenAI.");
  const route = (r: string) => step.locator(`[data-route="${r}"]`);
  await expect(route("local")).toHaveText("Your MachineOllama is not running");
  await expect(route("local")).toBeDisabled();
  await expect(route("claude")).toHaveText("Claudeready");
  await expect(route("openai")).toHaveText("OpenAIruns your work");
  await expect(step.locator("[data-lit]")).toHaveCount(1);

  await route("claude").click();
  const sent = await shell.next("set_ai_all");
  expect(sent.args).toEqual({ route: "claude", model: null });
  const routeReads = shell.callsOf("model_routes").length;
  sent.ok(config("claude"));
  await expect(route("claude")).toHaveText("Clauderuns your work");
  await expect(step.locator(".setup-say")).toHaveText("Claude can answer, and is what runs.");
  await expect.poll(() => shell.callsOf("model_routes").length).toBeGreaterThan(routeReads);
});

test("no route ready: the step is open and every route is disabled with its reason", async ({ page, app, shell }) => {
  shell
    .on("model_routes", [
      { route: "local", ready: false, why: "Ollama is not running", models: [] },
      { route: "claude", ready: false, why: "No Anthropic key is saved.", models: [] },
    ])
    .on("ollama_status", READY);
  await openSetup(page, app.url, shell);
  const step = page.locator(".setup-step", { hasText: "Somewhere to think" });
  await expect(step).toHaveAttribute("data-state", "open");
  await expect(step.locator(".setup-say").first()).toHaveText("Ovel needs one model it can reach. Any of these will do.");
  await expect(step.getByRole("button")).toHaveText(["Your MachineOllama is not running", "ClaudeNo Anthropic key is saved."]);
  for (const b of await step.getByRole("button").all()) await expect(b).toBeDisabled();
});

test("the reader's line, bar and button follow its status, first match first", async ({ page, app, shell }) => {
  let status: Record<string, unknown> = reader({ work: { phase: "downloading", done: 42, total: 100 } });
  shell.on("model_routes", []).on("ollama_status", (c) => c.ok(status));
  await openSetup(page, app.url, shell);
  const step = page.locator(".setup-step", { hasText: "Your mail, read on this computer" });
  const bar = step.getByRole("progressbar");
  await expect(readerLine(page)).toHaveText("Downloading Ollama… 42%");
  await expect(bar).toHaveAccessibleName("Downloading Ollama");
  await expect(bar).toHaveAttribute("aria-valuenow", "42");
  await expect(step.getByRole("button")).toHaveCount(0);

  const show = async (next: Record<string, unknown>) => {
    status = next;
    await focus(page);
  };
  await show(reader({ model: "gemma3:4b", work: { phase: "pulling", done: 150, total: 100 } }));
  await expect(readerLine(page)).toHaveText("Downloading the model Ovel reads with… 100%");
  await expect(bar).toHaveAttribute("aria-valuenow", "100");
  await expect(bar).not.toHaveAttribute("data-indeterminate");

  await show(reader({ work: { phase: "pulling", done: 5, total: 0 }, error: "Shown only once the work is over." }));
  await expect(readerLine(page)).toHaveText("Downloading the model Ovel reads with…");
  await expect(bar).toHaveAttribute("data-indeterminate", "true");
  await expect(bar).not.toHaveAttribute("aria-valuenow");
  await expect(bar.locator(".setup-bar-fill")).toHaveAttribute("style", "width: 30%;");
  await expect(step.getByText("Shown only once the work is over.")).toHaveCount(0);

  await show(reader({ work: { phase: "verifying" } }));
  await expect(readerLine(page)).toHaveText("Checking Ollama’s signature…");
  await expect(bar).toHaveCount(0);

  // Ready: the model as code, and the suggestion beside a gemma3 model only.
  await show(reader({ model: "gemma3:4b" }));
  await expect(readerLine(page)).toHaveText(
    "Ovel reads your mail with gemma3:4b, on this computer, at no cost to any subscription. For steadier results, ollama pull llama3.1; Ovel switches to it by itself.",
  );
  await expect(readerLine(page).locator("code")).toHaveText(["gemma3:4b", "ollama pull llama3.1"]);
  await expect(step).toHaveAttribute("data-state", "done");
  await show(READY);
  await expect(readerLine(page)).toHaveText("Ovel reads your mail with llama3.1:8b, on this computer, at no cost to any subscription.");
  await expect(step.getByRole("button")).toHaveCount(0);

  await show(reader({ installed: false, running: false, remote: true }));
  await expect(readerLine(page)).toHaveText(
    "Ollama is set to another machine, and it is not answering. Ovel reads mail there, and does not install or start anything on it.",
  );
  await expect(step.getByRole("button")).toHaveCount(0);

  // The three buttons that start the set-up in the program; each reads the status again when it ends.
  for (const [next, line, label] of [
    [reader(), "Ollama is on. Ovel needs one model to read with, gemma3:4b, a 3.3 GB download.", "Download the model"],
    [
      reader({ running: false, error: "Ollama did not start." }),
      "Ollama is installed but off. Ovel turns it on whenever it needs to read your mail, so you never have to.",
      "Turn Ollama on",
    ],
    [reader({ installed: false, running: false }), /^Ovel reads your mail, summarising it .* The model runs in Ollama, a free app\./, "Install Ollama"],
  ] as const) {
    await show(next);
    await expect(readerLine(page)).toHaveText(line);
    await expect(step.getByRole("button")).toHaveText([label]);
    const reads = shell.callsOf("ollama_status").length;
    await step.getByRole("button", { name: label }).click();
    (await shell.next("setup_ollama")).err("The set-up failed; the status says why.");
    await expect.poll(() => shell.callsOf("ollama_status").length).toBeGreaterThan(reads);
  }
  await expect(readerLine(page).locator("strong")).toHaveText("Ollama");
  await show(reader({ running: false, error: "Ollama did not start." }));
  await expect(step.getByText("Ollama did not start.")).toBeVisible();

  // Without the one-click install, the download page opens in the browser.
  await show(reader({ installed: false, running: false, canInstall: false }));
  await step.getByRole("button", { name: "Get Ollama…" }).click();
  const opened = await shell.next("open_external");
  expect(opened.args).toEqual({ url: "https://ollama.com/download" });
  // Its failure is of no consequence.
  opened.err("No browser is set.");
  await postsArrived(page, shell);
  expect(shell.callsOf("setup_ollama")).toHaveLength(3);
});

test("the reader polls every 1.5 s while work runs, every 5 s while not ready, and every 30 s once ready and idle", async ({ page, app, shell }) => {
  const start = new Date("2026-03-10T09:00:00Z").getTime();
  await page.clock.install({ time: start });
  shell.on("model_routes", []);
  await openSetup(page, app.url, shell);
  const first = await shell.next("ollama_status");
  // The clock stands still from here; only runFor moves it.
  await page.clock.pauseAt(start + 10 * 60_000);
  const reads = () => shell.callsOf("ollama_status").length;
  const count = reads();

  /** Answers a read and waits until the page shows it. */
  const answer = async (call: { ok(v: unknown): void }, status: unknown, line: string | RegExp) => {
    call.ok(status);
    await expect(readerLine(page)).toHaveText(line);
    await postsArrived(page, shell);
  };
  /** Nothing is read before `quiet` ms have passed; one read comes by `quiet + 200`. */
  const nextReadAfter = async (quiet: number) => {
    const before = reads();
    await page.clock.runFor(quiet - 100);
    await postsArrived(page, shell);
    expect(reads()).toBe(before);
    await page.clock.runFor(200);
    return shell.next("ollama_status");
  };

  await answer(first, reader({ work: { phase: "downloading", done: 1, total: 4 } }), "Downloading Ollama… 25%");
  let call = await nextReadAfter(1_500);
  await answer(call, reader({ work: { phase: "starting" } }), "Turning Ollama on…");
  call = await nextReadAfter(1_500);
  await answer(call, reader(), /^Ollama is on\./);
  call = await nextReadAfter(5_000);
  await answer(call, READY, /^Ovel reads your mail with llama3\.1:8b/);
  expect(reads()).toBe(count + 3);
  // Ready and idle, it still looks now and then: a server that stops shows
  // as stopped, and the step opens again.
  call = await nextReadAfter(30_000);
  await answer(call, reader({ running: false, model: null, canStart: false }), /^Ollama answered earlier but is not answering now/);
  call = await nextReadAfter(5_000);
  await answer(call, READY, /^Ovel reads your mail with llama3\.1:8b/);

  // A focus still reads; work under way starts the polling again.
  await focus(page);
  call = await shell.next("ollama_status");
  await answer(call, READY, /^Ovel reads your mail with/);
  await focus(page);
  call = await shell.next("ollama_status");
  await answer(call, reader({ model: "llama3.1:8b", work: { phase: "pulling" } }), "Downloading the model Ovel reads with…");
  await nextReadAfter(1_500);
});

test("a failed first read starts no polling until a focus brings a status", async ({ page, app, shell }) => {
  const start = new Date("2026-03-10T09:00:00Z").getTime();
  await page.clock.install({ time: start });
  shell.on("model_routes", []).on("ollama_status", (c) => c.err("ollama_status is not ready"));
  await openSetup(page, app.url, shell);
  await expect.poll(() => shell.callsOf("ollama_status").length).toBe(1);
  await page.clock.pauseAt(start + 10 * 60_000);
  await page.clock.runFor(30_000);
  await postsArrived(page, shell);
  expect(shell.callsOf("ollama_status")).toHaveLength(1);
  await expect(readerLine(page)).toHaveText("Checking for Ollama…");

  shell.on("ollama_status", reader({ running: false }));
  await focus(page);
  await expect(readerLine(page)).toHaveText(/^Ollama is installed but off\./);
  await postsArrived(page, shell);
  await page.clock.runFor(5_100);
  await expect.poll(() => shell.callsOf("ollama_status").length).toBe(3);
});

test("taking the page out of the rail stores it and shows the day", async ({ page, app, shell }) => {
  shell.on("model_routes", []).on("ollama_status", READY);
  await openSetup(page, app.url, shell);
  await expect(page.locator(".setup-note")).toHaveText(
    "It stops asking. Everything above stays reachable from the account menu, and Ctrl+K finds this page again.",
  );
  await page.getByRole("button", { name: "Not now — take this out of my rail" }).click();
  await expect(column(page)).toHaveAttribute("data-view", "day");
  expect(await page.evaluate(() => localStorage.getItem("ovel.setupDismissed"))).toBe("true");
  await expect(rail(page).getByRole("button", { name: /^Set up/ })).toHaveCount(0);
});
