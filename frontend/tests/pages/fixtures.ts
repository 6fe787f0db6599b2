// Page-test fixtures: the built front end and the test harness, each served
// on loopback with the program's policy, and a stand-in shell per page. A
// test fails when its page breaks the command contract, throws, or is
// refused something by the policy.
import { test as base, expect } from "@playwright/test";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { serveFolder, type Served } from "../support/serve";
import { StandIn } from "../support/standin";

const here = dirname(fileURLToPath(import.meta.url));
/** The built front end; OVEL_DIST names another build (a benchmark comparing two). */
export const DIST = process.env.OVEL_DIST ? resolve(process.env.OVEL_DIST) : resolve(here, "../../dist");
export const HARNESS = resolve(here, "../../harness-dist");

interface PageFixtures {
  shell: StandIn;
  /** Problems the page reported; a test that expects some empties this. */
  problems: string[];
}

interface WorkerFixtures {
  app: Served;
  harness: Served;
}

// What each test lets its page report (see allowProblems).
const expected = new WeakMap<string[], RegExp[]>();

/**
 * Lets the page report what matches `pattern` for the rest of the test, as a
 * message frame does for what it refuses on purpose: what matches is dropped
 * now and whenever it comes. A frame logs its refusals when its document
 * loads, which may be after the test's last step, so dropping what came so
 * far at the end is not enough.
 */
export function allowProblems(problems: string[], pattern: RegExp): void {
  expected.set(problems, [...(expected.get(problems) ?? []), pattern]);
  const kept = problems.filter((p) => !pattern.test(p));
  problems.splice(0, problems.length, ...kept);
}

export const test = base.extend<PageFixtures, WorkerFixtures>({
  app: [
    async ({}, use) => {
      const served = await serveFolder(DIST);
      await use(served);
      await served.close();
    },
    { scope: "worker" },
  ],
  harness: [
    async ({}, use) => {
      const served = await serveFolder(HARNESS);
      await use(served);
      await served.close();
    },
    { scope: "worker" },
  ],
  problems: async ({ page }, use) => {
    const problems: string[] = [];
    const note = (problem: string) => {
      if (!(expected.get(problems) ?? []).some((p) => p.test(problem))) problems.push(problem);
    };
    page.on("pageerror", (e) => note(`page error: ${e.message}`));
    page.on("console", (m) => {
      if (m.type() === "error") note(`console: ${m.text()}`);
    });
    await use(problems);
    expect(problems, "the page reported problems").toEqual([]);
  },
  shell: async ({ page, problems }, use) => {
    void problems;
    const shell = await StandIn.install(page);
    await use(shell);
    if (!shell.allowViolations) expect(shell.violations, "the page broke the command contract").toEqual([]);
  },
});

export { expect };
