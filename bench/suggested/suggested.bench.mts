// The Suggested view with 1,000 entries shown, in Chromium on the stand-in
// back end: how long the first page of 1,000 takes to draw, and the reload
// after one ruling (which asks again for as many as are shown). Figures
// only; nothing is asserted. Run by scripts/run-benchmarks (make bench).
import type { Page } from "@playwright/test";
import { test } from "../../frontend/tests/pages/fixtures";
import { entries, entry, ledgerWorld, openSuggested } from "../../frontend/tests/pages/ledgerWorld";

const N = 1000;

/** Answers a held call from inside the page; the milliseconds until the drawn list passes `done` and is painted. */
function answerAndTime(page: Page, id: number, value: unknown, done: string): Promise<number> {
  return page.evaluate(
    ({ id, value, done }) =>
      new Promise<number>((resolve) => {
        const t0 = performance.now();
        (window as unknown as { __ovelReceive: (m: unknown) => void }).__ovelReceive({ id, ok: value });
        const ready = new Function(`return (${done})`) as () => boolean;
        const check = () => (ready() ? requestAnimationFrame(() => resolve(performance.now() - t0)) : requestAnimationFrame(check));
        check();
      }),
    { id, value, done },
  );
}

test("suggested list rendering", async ({ page, app, shell }) => {
  test.setTimeout(120_000);
  const list = entries(N);
  ledgerWorld(shell, { lenses: { mine: list }, counts: { total: N, suggestedMine: N } });
  shell.off("ledger_page");
  shell.on("ledger_rule", (c) => c.ok(null));
  await openSuggested(page, app.url, shell);
  const first = await shell.next("ledger_page");
  const firstMs = await answerAndTime(page, first.id, list, `document.querySelectorAll(".entry").length >= ${N}`);

  await page.locator(".entry").first().getByRole("button", { name: "Done" }).click();
  const again = await shell.next("ledger_page");
  const ruled = [...list.slice(1), entry("e0", { standing: { verdict: "done", settledByPerson: true } })];
  const reloadMs = await answerAndTime(page, again.id, ruled, `document.querySelector(".entry-action")?.textContent === "Action e1"`);

  console.log(
    [
      `first render of ${N} entries: ${firstMs.toFixed(1)} ms`,
      `reload after one ruling (limit ${String(again.args.limit)}): ${reloadMs.toFixed(1)} ms`,
    ].join("\n"),
  );
});
