// The shared components, driven as a person would, in the harness page.
import { expect, test } from "./fixtures";

test("a busy button clicked twice runs its action once", async ({ page, harness, shell }) => {
  await page.goto(`${harness.url}/?scene=busy`);
  const button = page.getByRole("button", { name: "Send a test notification" });
  await button.click();
  await page.getByRole("button", { name: "Sending…" }).click({ force: true });
  const call = await shell.next("notify_test");
  const busy = page.getByRole("button", { name: "Sending…" });
  await expect(busy).toBeDisabled();
  await expect(busy).toHaveAttribute("aria-busy", "true");
  expect(shell.callsOf("notify_test")).toHaveLength(1);

  call.err("notifications are switched off");
  await expect(button).toBeEnabled();
  await button.dblclick();
  await shell.next("notify_test");
  expect(shell.callsOf("notify_test")).toHaveLength(2);
});

test("the busy button keeps the width of its longer label", async ({ page, harness, shell }) => {
  await page.goto(`${harness.url}/?scene=busy`);
  const button = page.locator("button.act");
  const before = (await button.boundingBox())!.width;
  await button.click();
  await shell.next("notify_test");
  await expect(button).toHaveAttribute("aria-busy", "true");
  expect((await button.boundingBox())!.width).toBe(before);
});

test("with two dialogs open and one closed, Escape still goes to the dialog", async ({ page, harness, shell }) => {
  void shell;
  await page.goto(`${harness.url}/?scene=modals`);
  const escapes = page.getByTestId("frame-escapes");
  const first = page.getByRole("dialog", { name: "First dialog" });
  const second = page.getByRole("dialog", { name: "Second dialog" });
  const openBoth = async () => {
    await page.getByRole("button", { name: "Open the first" }).click();
    await page.getByRole("button", { name: "Open the second" }).click();
    await expect(second).toBeVisible();
    await expect(page.locator(".modal-shell.is-md .modal-panel .modal-title")).toHaveText("First dialog");
    await expect(page.locator(".modal-shell.is-sm .modal-foot button")).toHaveText("Close the second");
    await expect(first).toHaveAttribute("aria-modal", "true");
  };

  // Closed by its own button, then Escape for the one left.
  await openBoth();
  await page.getByRole("button", { name: "Close the second" }).click();
  await expect(second).toHaveCount(0);
  await expect(first).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(first).toHaveCount(0);
  await expect(escapes).toHaveText("frame took Escape 0 times");

  // Closed by Escape, one at a time, the top one first.
  await openBoth();
  await page.keyboard.press("Escape");
  await expect(second).toHaveCount(0);
  await expect(first).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(first).toHaveCount(0);
  await expect(escapes).toHaveText("frame took Escape 0 times");

  // The focus is back where it was before the dialogs opened.
  await expect(page.getByRole("button", { name: "Open the first" })).toBeFocused();

  // With no dialog left, Escape is the frame's again.
  await page.keyboard.press("Escape");
  await expect(escapes).toHaveText("frame took Escape 1 times");
});

test("the refresh button says what came, then falls quiet after 5 s", async ({ page, harness, shell }) => {
  await page.clock.install({ time: new Date(Date.UTC(2025, 0, 15, 10)) });
  const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `c${i}` }));
  shell.on("index_chains", rows(2));
  await page.goto(`${harness.url}/?scene=refresh`);
  // Held still, so a slow machine's own seconds do not count towards the 5.
  await page.clock.pauseAt(new Date(Date.UTC(2025, 0, 15, 10, 1)));
  await expect(page.getByText("2 conversations")).toBeVisible();

  shell.off("index_chains");
  await page.getByRole("button", { name: "Refresh" }).click();
  const pending = await shell.next("index_chains");
  expect(pending.args).toEqual({ limit: 100 });
  await expect(page.getByRole("button", { name: "Refreshing…" })).toBeDisabled();
  pending.ok(rows(5));

  const note = page.getByRole("status");
  await expect(note).toHaveText("3 new");
  await expect(page.getByRole("button", { name: "Refresh" })).toBeEnabled();
  await page.clock.runFor(4_900);
  await expect(note).toHaveText("3 new");
  await page.clock.runFor(200);
  await expect(note).toHaveText("");

  shell.on("index_chains", rows(5));
  await page.getByRole("button", { name: "Refresh" }).click();
  await expect(note).toHaveText("checked just now");
  await page.clock.runFor(5_000);
  await expect(note).toHaveText("");
});

test("the select shows its placeholder, its options' tags and hints, and the choice", async ({ page, harness, shell }) => {
  void shell;
  await page.goto(`${harness.url}/?scene=select`);
  const button = page.getByRole("button", { name: "Model" });
  await expect(button).toHaveText(/Choose…/);
  await expect(button.locator(".sel-empty")).toBeVisible();
  await button.click();
  const first = page.getByRole("option", { name: /llama3\.1:8b/ });
  await expect(first.locator(".sel-tag")).toHaveText("local");
  await expect(first.locator(".sel-hint")).toHaveText("Runs on this computer");
  await expect(page.getByRole("option", { name: "gone:1b" })).toHaveAttribute("aria-disabled", "true");
  // The menu opens below the button.
  const b = (await button.boundingBox())!;
  const menu = (await page.locator(".sel-menu").boundingBox())!;
  expect(menu.y).toBeGreaterThanOrEqual(b.y + b.height);
  await page.getByRole("option", { name: "qwen3:8b" }).click();
  await expect(page.getByTestId("chosen")).toHaveText("qwen3:8b");
  await expect(button).toHaveText(/qwen3:8b/);
});
