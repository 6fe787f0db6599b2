// The stand-in shell inside the page tests' browser. The page's bridge posts
// through window.webkit.messageHandlers.ovel as in the program; the posts
// reach this side through a binding, and answers, channel messages and
// events go back through the page's receiver one after the other, in order.
import type { Page } from "@playwright/test";
import { ShellCore } from "./shellCore";

export class StandIn extends ShellCore {
  /** Set by a test that breaks the command contract on purpose. */
  allowViolations = false;
  private chain: Promise<unknown> = Promise.resolve();

  private constructor(private readonly page: Page) {
    super((message) => this.push(message));
  }

  static async install(page: Page): Promise<StandIn> {
    const shell = new StandIn(page);
    await page.exposeBinding("__ovelStandInPost", (_source, text: string) => shell.post(text));
    await page.addInitScript(() => {
      const post = (window as unknown as { __ovelStandInPost: (t: string) => void }).__ovelStandInPost;
      (window as unknown as { webkit: unknown }).webkit = {
        messageHandlers: { ovel: { postMessage: (text: string) => post(text) } },
      };
    });
    return shell;
  }

  private push(message: unknown): void {
    this.chain = this.chain
      .then(() =>
        this.page.evaluate((m) => {
          (window as unknown as { __ovelReceive?: (m: unknown) => void }).__ovelReceive?.(m);
        }, message),
      )
      .catch(() => {
        // The page went away; nothing is listening any more.
      });
  }

  /** Resolves when everything sent so far has reached the page. */
  delivered(): Promise<unknown> {
    return this.chain;
  }
}
