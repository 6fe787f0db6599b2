import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { FakeShell } from "./fakeShell";

afterEach(() => {
  cleanup();
  localStorage.clear();
  const shells = FakeShell.live.splice(0);
  for (const shell of shells) {
    if (!shell.allowViolations && shell.violations.length) {
      throw new Error(`the front end broke the command contract: ${shell.violations.join("; ")}`);
    }
  }
});
