// The task pages in Chromium on the stand-in back end: 1,000 tasks, one of
// them run by an agent whose answer streams 5,000 tokens. Prints the first
// render of the list, then, while the run streams, the time each token
// costs where it arrives, the longest frame and the share over 16.7 ms, in
// the list (and how many changes the page saw outside the running row) and
// in the task view's run panel. Figures only; nothing is asserted. Run by
// scripts/run-benchmarks (make bench).
import type { Page } from "@playwright/test";
import { test } from "../../frontend/tests/pages/fixtures";
import { openApp, SIGNED_IN } from "../../frontend/tests/pages/sessions";
import { cloudTask, taskWorld } from "../../frontend/tests/pages/taskWorld";

const TASKS = 1000;
const TOKENS = 5000;
const PER_SECOND = 500;

function tokens(): string[] {
  const out: string[] = [];
  for (let i = 0; out.length < TOKENS; i++) {
    const n = i % 40;
    if (n === 0) out.push(`\n\n## Part ${i}\n\n`);
    else if (n === 10) out.push("\n\n| who | what |\n|---|---|\n| Ada | **invoice** |\n\n");
    else if (n === 20) out.push("\n- item with `code` and ~~old~~ ");
    else out.push(`word${i} `);
  }
  return out;
}

interface Figures {
  longest: number;
  over16: number;
  frames: number;
  perToken: number;
  wall: number;
  elsewhere: number;
}

/** Streams the tokens on the channel at the given rate and measures frames, token cost and changes outside `keep`. */
function stream(page: Page, channel: number, keep: string): Promise<Figures> {
  return page.evaluate(
    ({ channel, parts, perSecond, keep }) =>
      new Promise<Figures>((resolve) => {
        const receive = (window as unknown as { __ovelReceive: (m: unknown) => void }).__ovelReceive;
        const kept = document.querySelector(keep);
        let elsewhere = 0;
        const watch = new MutationObserver((records) => {
          for (const r of records) if (!kept || !kept.contains(r.target)) elsewhere++;
        });
        watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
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
            requestAnimationFrame(() =>
              requestAnimationFrame(() => {
                running = false;
                watch.disconnect();
                const settled = frames.slice(1);
                resolve({
                  longest: Math.max(...settled),
                  over16: settled.filter((f) => f > 16.7).length,
                  frames: settled.length,
                  perToken: handled / parts.length,
                  wall: performance.now() - t0,
                  elsewhere,
                });
              }),
            );
          }
        }, 5);
      }),
    { channel, parts: tokens(), perSecond: PER_SECOND, keep },
  );
}

const line = (where: string, f: Figures) =>
  `${where}: ${TOKENS} tokens at ${PER_SECOND}/s in ${(f.wall / 1000).toFixed(1)} s; ${(f.perToken * 1000).toFixed(1)} µs per token ` +
  `where it arrives; longest frame ${f.longest.toFixed(1)} ms; ${f.over16} of ${f.frames} frames over 16.7 ms; ` +
  `${f.elsewhere} changes outside the running part`;

test("task list and run panel while a run streams", async ({ page, app, shell }) => {
  test.setTimeout(120_000);
  const tasks = Array.from({ length: TASKS }, (_, i) =>
    cloudTask(`t${i}`, { title: i === 1 ? "The running task" : `Task number ${i}`, status: i % 5 === 0 ? "in_progress" : "todo", priority: 1 + (i % 3) }),
  );
  taskWorld(shell, { tasks, holders: [{ taskId: "t1", agentId: "scout" }] });
  shell
    .on("task_origin", { basis: "manual" })
    .on("assess_run", { verdict: "advanced", work: "", sentence: "moved it on", autoContinues: false, progressed: true, baton: null, evidence: { status: "done" } })
    .on("chain_record", null)
    .on("chain_release", null).on("patch_task", (c) => c.ok(cloudTask("t1", { title: "The running task", status: "in_progress", updated_at: "2026-03-14T09:00:00Z" })));
  const channels: number[] = [];
  shell.on("chat", (c) => void channels.push((c.args.onEvent as { channel: number }).channel));
  await openApp(page, app.url, shell, SIGNED_IN);

  const t0 = Date.now();
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^Tasks/ }).click();
  await page.locator(".task-row").nth(TASKS - 1).waitFor();
  const first = Date.now() - t0;

  const running = page.locator(".task-row", { hasText: "The running task" });
  await running.getByRole("button", { name: "Run", exact: true }).click();
  while (channels.length < 1) await page.waitForTimeout(20);
  await running.evaluate((el) => el.setAttribute("data-running", ""));
  const list = await stream(page, channels[0], ".task-row[data-running]");
  await running.getByRole("button", { name: "Stop", exact: true }).click();

  await running.locator(".task-body").click();
  await page.locator(".runpanel").waitFor();
  await page.getByRole("button", { name: "Again", exact: true }).click();
  while (channels.length < 2) await page.waitForTimeout(20);
  const panel = await stream(page, channels[1], ".runpanel");

  console.log(`task list: ${TASKS} tasks, first render ${first} ms`);
  console.log(line("task list", list));
  console.log(line("run panel", panel));
});
