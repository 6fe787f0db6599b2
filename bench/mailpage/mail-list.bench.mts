// The mail page's list in Chromium on the stand-in back end: how long the
// first 200 rows take to draw, each further page up to 2,000 rows, and one
// 3-second tick of what runs now with 2,000 rows loaded, with the number of
// changes the tick made inside the list (it must make none). Figures only;
// nothing is asserted. Run by scripts/run-benchmarks (make bench).
import type { Page } from "@playwright/test";
import { test } from "../../frontend/tests/pages/fixtures";
import { facets, IDLE, mailWorld, rail, rows } from "../../frontend/tests/pages/mailWorld";
import { LOCAL_ONLY, openApp } from "../../frontend/tests/pages/sessions";

const PAGE = 200;

/** Answers a held call from inside the page and returns the milliseconds until `rows` rows are drawn and painted. */
function answerAndTime(page: Page, id: number, value: unknown, rowsWanted: number): Promise<number> {
  return page.evaluate(
    ({ id, value, rowsWanted }) =>
      new Promise<number>((resolve) => {
        const t0 = performance.now();
        (window as unknown as { __ovelReceive: (m: unknown) => void }).__ovelReceive({ id, ok: value });
        const check = () => {
          if (document.querySelectorAll(".mrow").length >= rowsWanted) requestAnimationFrame(() => resolve(performance.now() - t0));
          else requestAnimationFrame(check);
        };
        check();
      }),
    { id, value, rowsWanted },
  );
}

test("mail list rendering", async ({ page, app, shell }) => {
  test.setTimeout(120_000);
  const corpus = rows(2000, "b");
  mailWorld(shell, { doing: IDLE, facets: facets({ inbox: [corpus.length, 0] }) });
  // The real clock: the page's own animation frames time the drawing.
  await openApp(page, app.url, shell, LOCAL_ONLY);
  await rail(page).getByRole("button", { name: /^Mail/ }).click();
  const first = await shell.next("index_mailbox");
  const firstMs = await answerAndTime(page, first.id, corpus.slice(0, PAGE), PAGE);

  const pages: number[] = [];
  for (let n = PAGE; n < corpus.length; n += PAGE) {
    await page.getByRole("button", { name: "Older mail" }).click();
    const further = await shell.next("index_mailbox");
    pages.push(await answerAndTime(page, further.id, corpus.slice(n, n + PAGE), n + PAGE));
  }

  // One tick of what runs now, timed to the next paint, with the list watched for changes.
  shell.off("ovel_doing");
  const tick = await shell.next("ovel_doing").then(async (held) => {
    const doing = { doing: [{ pass: "mail", what: "Reading mail", subject: "Inbox", model: "qwen3:8b", step: [3, 40], since: new Date().toISOString() }], running: [], lastModel: null };
    return page.evaluate(
      ({ id, doing }) =>
        new Promise<{ ms: number; listChanges: number }>((resolve) => {
          let changes = 0;
          const watch = new MutationObserver((records) => (changes += records.length));
          watch.observe(document.querySelector(".mlist")!, { subtree: true, childList: true, attributes: true, characterData: true });
          const t0 = performance.now();
          (window as unknown as { __ovelReceive: (m: unknown) => void }).__ovelReceive({ id, ok: doing });
          requestAnimationFrame(() =>
            requestAnimationFrame(() => {
              watch.disconnect();
              resolve({ ms: performance.now() - t0, listChanges: changes });
            }),
          );
        }),
      { id: held.id, doing },
    );
  });

  const total = pages.reduce((a, b) => a + b, 0);
  console.log(
    [
      `first 200 rows drawn: ${firstMs.toFixed(1)} ms`,
      `paging 200 → 2,000: ${total.toFixed(1)} ms in all; per page ${pages.map((p) => p.toFixed(1)).join(", ")} ms`,
      `one 3-second tick with 2,000 rows: ${tick.ms.toFixed(1)} ms to paint, ${tick.listChanges} changes inside the list`,
    ].join("\n"),
  );
});
