// The built page as the program serves it: under its policy, with its own
// fonts and pictures, talking only through the bridge.
import { readFileSync } from "node:fs";
import { COMMITTED_TABLE } from "../support/contract";
import { expect, test } from "./fixtures";
import { LOCAL_ONLY } from "./sessions";

test("runs under the policy with its own files only", async ({ page, app, shell, problems }) => {
  shell.on("session", LOCAL_ONLY);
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
  const count = "expected a count (a whole number, zero or more)";
  const refusals: Array<[string, Record<string, unknown>, string]> = [
    ["index_Mailbox", {}, "Command index_Mailbox not found"],
    ["chat_turns", {}, "command chat_turns missing required key threadId"],
    ["chat_turns", { threadId: null }, "invalid args `threadId` for command `chat_turns`: expected a string"],
    ["index_mailbox", { limit: -1 }, `invalid args \`limit\` for command \`index_mailbox\`: ${count}`],
    ["index_mailbox", { limit: 2.5 }, `invalid args \`limit\` for command \`index_mailbox\`: ${count}`],
    ["index_mailbox", { limit: 1e21 }, `invalid args \`limit\` for command \`index_mailbox\`: ${count}`],
    ["index_mailbox", { limit: "200" }, `invalid args \`limit\` for command \`index_mailbox\`: ${count}`],
    ["index_mailbox", { filter: [] }, "invalid args `filter` for command `index_mailbox`: expected an object (MailboxFilter)"],
    ["ledger_page", { account: "a", view: "everything" },
      "invalid args `view` for command `ledger_page`: expected one of `mine`, `theirs`, `all`, `decided`"],
    ["chat_turns", { threadId: 7 }, "invalid args `threadId` for command `chat_turns`: expected a string"],
  ];
  for (const [cmd, args, sentence] of refusals) expect(await call(cmd, args), `${cmd} ${JSON.stringify(args)}`).toEqual({ err: sentence });
  expect(shell.violations).toHaveLength(refusals.length);

  // A key the table does not list is the page's fault, but the program
  // ignores it and answers.
  shell.on("ledger_rule", null);
  expect(await call("ledger_rule", { id: "o1", verdict: "done", note: null, why: "x" })).toEqual({ ok: null, err: undefined });
  expect(shell.violations.at(-1)).toBe("ledger_rule with why, which the table does not list");
});

test("pages are served under the program's own policy", async ({ page, app, shell }) => {
  void shell;
  const response = await page.goto(app.url);
  const policy = response!.headers()["content-security-policy"];
  const program = JSON.parse(readFileSync(process.env.OVEL_COMMAND_TABLE || COMMITTED_TABLE, "utf8")).policy as string;
  expect(policy.startsWith(`${program}; script-src 'self' `)).toBe(true);
  // The page reaches the program through the shell's handler, never a loopback address.
  expect(policy).not.toMatch(/localhost|127\.0\.0\.1/);
});
