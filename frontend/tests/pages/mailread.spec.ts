// The one frame that shows mail HTML and the source-message dialog, in the
// harness page: what a message may and may not do inside the frame, the
// image bar and the always-list, and the dialog's states.
import type { Page } from "@playwright/test";
import { allowProblems, expect, test } from "./fixtures";

const PIXEL = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

const bodies = (page: Page, url: string, list: Array<{ html: string; from: string }>) =>
  page.goto(`${url}/?scene=bodies&bodies=${encodeURIComponent(JSON.stringify(list))}`);

const frame = (page: Page, i = 0) => page.getByTestId(`body-${i}`).frameLocator("iframe[title=Message]");
const bar = (page: Page, i = 0) => page.getByTestId(`body-${i}`).locator(".mailbody-bar");

/** Drops what the browser logs for what the frame blocks on purpose, now and later. */
function forgetBlocked(problems: string[]) {
  allowProblems(problems, /violates the following Content Security Policy|Blocked script execution|Blocked form submission/);
}

test("a message's scripts and handlers never run, and a link opens outside without moving the frame", async ({ page, harness, shell, problems }) => {
  shell.on("open_external", null);
  const html = [
    `<script>parent.ran = "script"; document.title = "ran"</script>`,
    `<script src="/probe.js"></script>`,
    `<img src="${PIXEL}" onload="parent.ran = 'onload'">`,
    `<svg><script>parent.ran = "svg"</script></svg>`,
    `<form action="https://t.example/post"><button id="send">Send</button></form>`,
    `<p>Hi Ada, <a id="out" href="https://example.org/page?x=1">read <b id="inner">more</b></a>`,
    `and <a id="self" href="https://example.org/self" target="_self">this</a>.</p>`,
  ].join("");
  await bodies(page, harness.url, [{ html, from: "ana@example.com" }]);
  const f = frame(page);
  await expect(f.locator("#out")).toBeVisible();
  await expect(f.locator("img")).toHaveJSProperty("complete", true);
  expect(await page.evaluate(() => (window as { ran?: string }).ran ?? null)).toBeNull();

  await f.locator("#inner").click();
  await expect.poll(() => shell.callsOf("open_external").map((c) => c.args)).toEqual([{ url: "https://example.org/page?x=1" }]);
  await f.locator("#self").click();
  await f.locator("#out").click({ button: "middle" });
  await f.locator("#send").click();
  await expect.poll(() => shell.callsOf("open_external").length).toBe(2);
  expect(shell.callsOf("open_external")[1].args).toEqual({ url: "https://example.org/self" });
  // The frame is where it was, and the page never moved.
  const frameUrl = await page.getByTestId("body-0").locator("iframe").evaluate((el) => (el as HTMLIFrameElement).contentWindow!.location.href);
  expect(frameUrl).toBe("about:srcdoc");
  expect(page.url()).toContain("scene=bodies");
  expect(page.frames()).toHaveLength(2);
  expect(await page.getByTestId("body-0").locator("iframe").getAttribute("sandbox")).toBe("allow-same-origin");
  forgetBlocked(problems);
});

test("remote images wait for the founder; the always-list is kept lower-cased and serves every message from the sender", async ({ page, harness, problems }) => {
  const remote = '<p>News</p><img id="pic" src="https://t.example/p.gif">';
  await bodies(page, harness.url, [
    { html: remote, from: "Ana@Example.com" },
    { html: remote, from: " ANA@example.COM" },
    { html: '<div style="background: url(https://t.example/bg.png)">Only a background</div>', from: "news@t.example" },
    { html: `<p>Inline</p><img id="pic" src="${PIXEL}">`, from: "ben@example.com" },
  ]);
  const policy = (i: number) => frame(page, i).locator('meta[http-equiv="Content-Security-Policy"]').getAttribute("content");

  await expect(bar(page, 0)).toHaveText("Images are blocked so the sender cannot tell you opened this.Load imagesAlways from ana@example.com");
  await expect(bar(page, 2)).toContainText("Images are blocked");
  // An inline image shows without asking.
  await expect(bar(page, 3)).toHaveCount(0);
  await expect(frame(page, 3).locator("#pic")).toHaveJSProperty("naturalWidth", 1);
  expect(await policy(0)).toContain("img-src data:;");

  // Loaded for this message only.
  await bar(page, 0).getByRole("button", { name: "Load images" }).click();
  await expect(bar(page, 0)).toHaveCount(0);
  await expect.poll(() => policy(0)).toContain("img-src data: https: http:;");
  expect(await policy(1)).toContain("img-src data:;");

  await bar(page, 1).getByRole("button", { name: "Always from ana@example.com" }).click();
  expect(await page.evaluate(() => localStorage.getItem("ovel.ovel.mail.imagesAlwaysFrom"))).toBe('["ana@example.com"]');
  for (const i of [0, 1]) {
    await expect(bar(page, i)).toHaveText("Images load automatically from ana@example.com.Stop");
    await expect.poll(() => policy(i)).toContain("img-src data: https: http:;");
  }

  // Read again later, the sender's images load at once; Stop takes the sender off the list.
  await page.reload();
  await expect(bar(page, 1)).toHaveText("Images load automatically from ana@example.com.Stop");
  await bar(page, 1).getByRole("button", { name: "Stop" }).click();
  await expect(bar(page, 0)).toContainText("Images are blocked");
  await expect(bar(page, 1)).toContainText("Images are blocked");
  expect(await page.evaluate(() => localStorage.getItem("ovel.ovel.mail.imagesAlwaysFrom"))).toBe("[]");
  forgetBlocked(problems);
});

test("plain text keeps its lines in the system font, and the frame is as tall as what it shows", async ({ page, harness }) => {
  const lines = Array.from({ length: 40 }, (_, i) => `line ${i + 1}`).join("\n");
  await bodies(page, harness.url, [
    { html: lines, from: "ana@example.com" },
    { html: '<table style="width:2000px"><tr><td style="font-family:serif">wide</td></tr></table>', from: "x@example.com" },
  ]);
  const body = frame(page, 0).locator("body");
  await expect(body).toHaveCSS("white-space", "pre-wrap");
  await expect(body).toHaveCSS("font-size", "15px");
  await expect(body).toHaveCSS("background-color", "rgb(250, 247, 242)");
  const el = page.getByTestId("body-0").locator("iframe");
  const scroll = await body.evaluate((b) => b.scrollHeight);
  expect(scroll).toBeGreaterThan(1000);
  await expect.poll(async () => (await el.boundingBox())!.height).toBe(scroll);
  // A table wider than the column is held to it.
  const wide = page.getByTestId("body-1").locator("iframe");
  const width = (await wide.boundingBox())!.width;
  await expect(frame(page, 1).locator("table")).toHaveJSProperty("offsetWidth", Math.round(width - 40));

  // A message that grows after it loaded grows the frame.
  await body.evaluate((b) => {
    const p = b.ownerDocument.createElement("p");
    p.style.height = "500px";
    b.append(p);
  });
  await expect.poll(async () => (await el.boundingBox())!.height).toBeGreaterThanOrEqual(scroll + 500);
});

test("the source message is fetched once opened, and says what Ovel has of it", async ({ page, harness, shell, problems }) => {
  await page.clock.install({ time: new Date("2026-03-18T10:00:00Z") });
  const from = { name: "Ana Lima", email: "ana@example.com", contact_id: null };
  const base = { from, received_at: "2026-03-18T09:05:00Z", body_text: "", body_html: null, body_state: null, body_purged_at: null };
  const answers: Record<string, unknown> = {
    html: { ...base, body_text: "Hi", body_html: "<p id=hello>Hi <b>Ada</b></p>" },
    text: { ...base, from: { name: " ", email: "ben@example.com" }, received_at: "2025-12-01T09:05:00Z", body_text: "Line one\nLine two" },
    purged: { ...base, body_state: "purged", body_purged_at: "2026-01-01T00:00:00Z" },
    absent: { ...base, body_state: "not_found" },
    encrypted: { ...base, body_state: "encrypted" },
  };
  shell.on("email", (c) => {
    const id = String(c.args.id);
    if (id === "broken") c.err("the index is being rebuilt");
    else c.ok({ id, ...(answers[id] as object) });
  });
  const dialog = page.getByRole("dialog", { name: "Where Ovel read it" });
  const cases: Array<[string, string | null, string]> = [
    ["html", "Ana Lima · Wed 18 Mar, 09:05", ""],
    ["text", "ben@example.com · Mon, 1 Dec 2025, 09:05", "Line one\nLine two"],
    ["purged", "Ana Lima · Wed 18 Mar, 09:05", "Ovel no longer keeps this message. It read it before its text was removed, and the rest of it stays."],
    ["absent", "Ana Lima · Wed 18 Mar, 09:05", "Ovel never stored the text of this message."],
    ["encrypted", "Ana Lima · Wed 18 Mar, 09:05", "The text of this message is encrypted: only a mail app that holds your key can open it."],
    ["broken", null, "the index is being rebuilt"],
  ];
  await page.goto(`${harness.url}/?scene=source&ids=${[...cases.map((c) => c[0]), "slow"].join(",")}`);
  for (const [id, description, text] of cases) {
    expect(shell.callsOf("email").filter((c) => c.args.id === id)).toHaveLength(0);
    await page.getByRole("button", { name: `Show ${id}` }).click();
    await expect(dialog).toBeVisible();
    if (description) await expect(dialog.locator(".modal-desc")).toHaveText(description);
    else await expect(dialog.locator(".modal-desc")).toHaveCount(0);
    if (id === "html") {
      // Escape inside the message closes the dialog too.
      await dialog.frameLocator("iframe[title=Message]").locator("#hello").click();
      await expect(dialog.frameLocator("iframe[title=Message]").locator("#hello")).toHaveText("Hi Ada");
    } else await expect(dialog.locator(".source-body")).toHaveText(text);
    expect(shell.callsOf("email").filter((c) => c.args.id === id)).toHaveLength(1);
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
  }

  // While the answer is on its way.
  shell.off("email");
  await page.getByRole("button", { name: "Show slow" }).click();
  await expect(dialog.locator(".source-body")).toHaveText("Fetching it…");
  (await shell.next("email")).ok({ id: "slow", ...(answers.text as object) });
  await expect(dialog.locator(".source-body")).toHaveText("Line one\nLine two");
  // The fixed clock's script is refused in the message frame.
  forgetBlocked(problems);
});
