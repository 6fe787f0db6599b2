// The built page as the program serves it: under its policy, with its own
// fonts and pictures, talking only through the bridge.
import { expect, test } from "./fixtures";

test("runs under the policy with its own files only", async ({ page, app, shell, problems }) => {
  void shell;
  const requests: string[] = [];
  page.on("request", (r) => requests.push(r.url()));
  const response = await page.goto(app.url);
  const policy = response!.headers()["content-security-policy"];
  expect(policy).toMatch(/; script-src 'self'( 'sha256-[A-Za-z0-9+/]+=*')+$/);

  await expect(page.locator(".dayline")).toBeVisible();
  const faces = await page.evaluate(async () => (await document.fonts.load('600 16px "Fraunces"')).map((f) => f.status));
  expect(faces).toEqual(["loaded"]);
  await expect(page.locator("img.wordmark-on-light")).toHaveJSProperty("naturalWidth", 1680);

  for (const url of requests) {
    const { origin, pathname } = new URL(url);
    expect(origin).toBe(app.url);
    expect(pathname).toMatch(/^\/$|^\/assets\/[A-Za-z0-9_.-]+-[A-Za-z0-9_-]{8}\.(js|css|woff2|png)$/);
  }

  // An inline script is refused; the refusal is the policy's, not a fault of the page.
  await page.evaluate(() => {
    const s = document.createElement("script");
    s.textContent = "window.inlineRan = true";
    document.head.append(s);
  });
  expect(await page.evaluate(() => (window as unknown as { inlineRan?: boolean }).inlineRan)).toBeUndefined();
  expect(problems.splice(0)).toEqual([expect.stringMatching(/inline script violates the following Content Security Policy directive/)]);
});

test("the stand-in refuses what the program would, in the program's words", async ({ page, harness, shell, problems }) => {
  void problems;
  shell.allowViolations = true;
  await page.goto(`${harness.url}/?scene=sky`);
  const call = (cmd: string, args: Record<string, unknown>) =>
    page.evaluate(
      ([c, a]) =>
        (window as unknown as { invoke(c: string, a: unknown): Promise<unknown> }).invoke(c, a).then(
          (ok) => ({ ok, err: undefined as unknown }),
          (err) => ({ err }),
        ),
      [cmd, args] as const,
    );
  expect(await call("index_Mailbox", {})).toEqual({ err: "Command index_Mailbox not found" });
  expect(await call("chat_turns", {})).toEqual({ err: "command chat_turns missing required key threadId" });
  expect((await call("index_mailbox", { limit: "200" })).err).toMatch(/^invalid args `limit` for command `index_mailbox`: /);
  expect((await call("ledger_page", { account: "a", view: "everything" })).err).toMatch(/^invalid args `view` for command `ledger_page`: /);
  expect((await call("ledger_rule", { id: "o1", verdict: "done", note: null, why: "x" })).err).toMatch(/`why`/);
  expect(shell.violations).toHaveLength(5);
});
