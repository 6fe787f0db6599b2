// The stand-in shell inside the unit tests' DOM: the page's bridge posts to
// it through the same message handler the real shell installs, and it
// answers asynchronously, never inside postMessage.
import { ShellCore } from "../support/shellCore";

export type { Call } from "../support/shellCore";

export class FakeShell extends ShellCore {
  /** Shells made by the running test; the setup checks them afterwards. */
  static live: FakeShell[] = [];
  /** Set by a test that breaks the command contract on purpose. */
  allowViolations = false;

  constructor() {
    super((message) => queueMicrotask(() => window.__ovelReceive?.(message as never)));
    FakeShell.live.push(this);
    window.webkit = { messageHandlers: { ovel: { postMessage: (text: string) => this.post(text) } } };
  }
}

/** Lets pending answers, effects and renders run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}
