// The chat page in Chromium on the stand-in back end: a 5,000-token Markdown
// answer streamed at 200 tokens a second into one bubble. Prints the longest
// frame and the share of frames over 16 ms (from the page's own animation
// frames), and the time each token costs where it arrives (the channel
// message handled, the fold queued). Figures only; nothing is asserted. Run
// by scripts/run-benchmarks (make bench).
import { test } from "../../frontend/tests/pages/fixtures";
import { openApp, SIGNED_IN } from "../../frontend/tests/pages/sessions";

const TOKENS = 5000;
const PER_SECOND = 200;

/** Words, list items, a table every so often, code spans: an answer that exercises the Markdown. */
function tokens(): string[] {
  const out: string[] = [];
  for (let i = 0; out.length < TOKENS; i++) {
    const n = i % 40;
    if (n === 0) out.push(`\n\n## Part ${i}\n\n`);
    else if (n === 10) out.push("\n\n| who | what |\n|---|---|\n| Ada | **invoice** |\n\n");
    else if (n === 20) out.push("\n- item with `code` and ~~old~~ ");
    else out.push(i % 7 === 0 ? "[link](https://example.com) " : `word${i} `);
  }
  return out;
}

test("chat stream rendering", async ({ page, app, shell }) => {
  test.setTimeout(120_000);
  shell.on("list_models", ["qwen3:8b"]).on("chat_threads", []).on("chat_local_answer", null).on("chat_save", null);
  let channel = -1;
  shell.on("chat", (c) => {
    channel = (c.args.onEvent as { channel: number }).channel;
  });
  await openApp(page, app.url, shell, SIGNED_IN);
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^Chat/ }).click();
  await page.locator(".composer textarea").fill("Write it all out");
  await page.locator(".composer textarea").press("Enter");
  while (channel < 0) await page.waitForTimeout(20);

  const figures = await page.evaluate(
    ({ channel, parts, perSecond }) =>
      new Promise<{ longest: number; over16: number; missed: number; frames: number; perToken: number; wall: number }>((resolve) => {
        const receive = (window as unknown as { __ovelReceive: (m: unknown) => void }).__ovelReceive;
        const frames: number[] = [];
        let last = performance.now();
        let running = true;
        const tick = (t: number) => {
          frames.push(t - last);
          last = t;
          if (running) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        let handled = 0;
        let i = 0;
        const t0 = performance.now();
        const timer = setInterval(() => {
          const due = Math.min(parts.length, Math.floor(((performance.now() - t0) / 1000) * perSecond) + 1);
          for (; i < due; i++) {
            const s = performance.now();
            receive({ channel, message: { event: "token", data: { text: parts[i] } } });
            handled += performance.now() - s;
          }
          if (i >= parts.length) {
            clearInterval(timer);
            receive({ channel, message: { event: "done", data: {} } });
            requestAnimationFrame(() =>
              requestAnimationFrame(() => {
                running = false;
                const settled = frames.slice(1);
                resolve({
                  longest: Math.max(...settled),
                  over16: settled.filter((f) => f > 16.7).length,
                  missed: settled.filter((f) => f > 25).length,
                  frames: settled.length,
                  perToken: handled / parts.length,
                  wall: performance.now() - t0,
                });
              }),
            );
          }
        }, 5);
      }),
    { channel, parts: tokens(), perSecond: PER_SECOND },
  );
  console.log(
    `chat stream: ${TOKENS} tokens at ${PER_SECOND}/s in ${(figures.wall / 1000).toFixed(1)} s; ` +
      `longest frame ${figures.longest.toFixed(1)} ms; ${figures.over16} of ${figures.frames} frames over 16.7 ms, ` +
      `${figures.missed} over 25 ms (a missed refresh); ` +
      `${(figures.perToken * 1000).toFixed(1)} µs per token where it arrives`,
  );
});
