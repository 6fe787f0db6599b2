// Prints each failed page test's reason the moment the test ends, beside the
// list reporter's one line: the list reporter keeps the reasons for its
// summary at the end of the run, and a run that breaks broadly and is cut
// short by the global limit (or by CTest's, behind it) would otherwise leave
// only the names of what failed.
import type { FullResult, Reporter, TestCase, TestResult } from "@playwright/test/reporter";

// The colours of an expectation's message, which CTest's log shows as text.
const ANSI = /\u001b\[[0-9;]*m/g;

export default class FailuresAsTheyEnd implements Reporter {
  onTestEnd(test: TestCase, result: TestResult): void {
    if (result.status === test.expectedStatus || result.status === "skipped") return;
    const where = `${test.location.file.replace(/^.*\/tests\//, "tests/")}:${test.location.line}`;
    const lines = [`✘ ${test.titlePath().filter(Boolean).slice(1).join(" › ")} (${where}): ${result.status} after ${(result.duration / 1000).toFixed(1)} s`];
    for (const error of result.errors) {
      const text = (error.message ?? error.value ?? "").replace(ANSI, "").trimEnd();
      lines.push(...text.split("\n").map((l) => `    ${l}`));
      if (error.location) lines.push(`    at ${error.location.file.replace(/^.*\/tests\//, "tests/")}:${error.location.line}`);
    }
    process.stdout.write(`${lines.join("\n")}\n`);
  }

  onEnd(result: FullResult): void {
    if (result.status === "timedout") process.stdout.write("The page tests were stopped at their global limit; the tests not reported above did not finish.\n");
  }

  printsToStdio(): boolean {
    return true;
  }
}
