// The People page's orbit with 1,000 contacts, in Chromium on the stand-in
// back end: with reduced motion, the time from the contact book's answer to
// the drawing settled by its 220 ticks (run at once, on a worker while the
// page renders), and in a second, traced run the CPU time the page's thread
// and the worker spend in that span; with motion, the time until the live
// simulation comes to rest. The contact book is answered as soon as it is
// asked for, and (reduced motion) once more 100 ms later, as a cloud answer
// comes at the earliest: the browser's test driver holds a new worker until
// the driver's own process is free, so an answer sent at once also waits for
// the worker to start. Figures only; nothing is asserted. Run by
// scripts/run-benchmarks (make bench).
import type { CDPSession, Page } from "@playwright/test";
import { test } from "../../frontend/tests/pages/fixtures";
import { openApp, SIGNED_IN } from "../../frontend/tests/pages/sessions";

const N = 1000;
const STRENGTHS = ["strong", "medium", "weak", "new", "automated", "strong", "medium"];
const SESSION = { ...SIGNED_IN, account: { ...SIGNED_IN.account, scopes: ["ovel.contacts.read"] } };

function book() {
  const now = Date.now();
  return Array.from({ length: N }, (_, i) => ({
    id: `c${i}`,
    name: `Person ${i} Surname${i % 97}`,
    role: "Founder",
    company: `Company ${i % 180}`,
    relationship_strength: STRENGTHS[i % STRENGTHS.length],
    last_interaction_at: new Date(now - ((i * 13) % 120) * 86_400_000).toISOString(),
    email_count: i % 5 ? (i * 7) % 300 : null,
    source: "email",
  }));
}

/** Answers the held contacts call from inside the page; the milliseconds until the orbit is marked settled. */
function answerAndTime(page: Page, id: number, value: unknown): Promise<number> {
  return page.evaluate(
    ({ id, value }) =>
      new Promise<number>((resolve) => {
        performance.mark("orbit-answer");
        const t0 = performance.now();
        (window as unknown as { __ovelReceive: (m: unknown) => void }).__ovelReceive({ id, ok: value });
        const check = () => {
          if (document.querySelector(".orbit svg[data-settled]") && document.querySelectorAll(".orbit-node").length > 0) {
            performance.mark("orbit-settled");
            resolve(performance.now() - t0);
          } else requestAnimationFrame(check);
        };
        check();
      }),
    { id, value },
  );
}

async function timeOrbit(
  page: Page,
  url: string,
  shell: Parameters<typeof openApp>[2],
  during?: (answer: () => Promise<number>) => Promise<number>,
  latencyMs = 0,
): Promise<number> {
  const contacts = book();
  await openApp(page, url, shell, SESSION);
  const first = shell.next("contacts");
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^People/ }).click();
  const call = await first;
  if (latencyMs) await new Promise((resolve) => setTimeout(resolve, latencyMs));
  const answer = () => answerAndTime(page, call.id, { contacts, next_cursor: null });
  return during ? during(answer) : answer();
}

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  tdur?: number;
  cat?: string;
  args?: { name?: string };
}

/** The CPU milliseconds each thread of the page's process spends in tasks between the two marks. */
async function cpuBetweenMarks(cdp: CDPSession, run: () => Promise<unknown>): Promise<Map<string, number>> {
  const events: TraceEvent[] = [];
  // The protocol's types call every field of a trace event a string; the
  // browser sends the times and ids as numbers.
  cdp.on("Tracing.dataCollected", (e) => events.push(...(e.value as unknown as TraceEvent[])));
  const complete = new Promise<void>((resolve) => cdp.once("Tracing.tracingComplete", () => resolve()));
  await cdp.send("Tracing.start", {
    transferMode: "ReportEvents",
    traceConfig: { includedCategories: ["toplevel", "blink.user_timing", "__metadata"] },
  });
  await run();
  await cdp.send("Tracing.end");
  await complete;
  const mark = (name: string) => events.find((e) => e.name === name && e.cat?.includes("user_timing"));
  const from = mark("orbit-answer");
  const to = mark("orbit-settled");
  const cpu = new Map<string, number>();
  if (!from || !to) return cpu;
  const names = new Map(events.filter((e) => e.name === "thread_name").map((e) => [`${e.pid}:${e.tid}`, e.args?.name ?? ""]));
  for (const e of events) {
    if (e.ph !== "X" || e.name !== "ThreadControllerImpl::RunTask" || e.pid !== from.pid) continue;
    const start = Math.max(e.ts, from.ts);
    const stop = Math.min(e.ts + (e.dur ?? 0), to.ts);
    if (stop <= start || !e.dur) continue;
    // A task cut by a mark counts its CPU time in proportion.
    const thread = names.get(`${e.pid}:${e.tid}`) ?? String(e.tid);
    cpu.set(thread, (cpu.get(thread) ?? 0) + ((e.tdur ?? 0) * (stop - start)) / e.dur / 1000);
  }
  return cpu;
}

test.describe("reduced motion", () => {
  test.use({ reducedMotion: "reduce" });
  for (const latency of [0, 100]) {
    const answered = latency ? `, answered after ${latency} ms` : "";
    test(`orbit of 1,000 drawn settled at once${answered}`, async ({ page, app, shell }) => {
      test.setTimeout(120_000);
      const ms = await timeOrbit(page, app.url, shell, undefined, latency);
      console.log(`orbit, ${N} contacts${answered}, 220 ticks at once and the drawing: ${ms.toFixed(1)} ms (target 300 ms)`);
    });

    test(`orbit of 1,000 drawn settled at once${answered}, CPU time per thread`, async ({ page, app, shell }) => {
      test.setTimeout(120_000);
      const cdp = await page.context().newCDPSession(page);
      let ms = 0;
      let cpu = new Map<string, number>();
      const during = async (answer: () => Promise<number>) => {
        cpu = await cpuBetweenMarks(cdp, async () => (ms = await answer()));
        return ms;
      };
      await timeOrbit(page, app.url, shell, during, latency);
      const parts = [...cpu].filter(([, t]) => t >= 1).map(([thread, t]) => `${thread} ${t.toFixed(1)} ms`);
      console.log(`orbit, ${N} contacts${answered}, traced: ${ms.toFixed(1)} ms wall; CPU ${parts.join(", ")}`);
    });
  }
});

test("orbit of 1,000 settling live", async ({ page, app, shell }) => {
  test.setTimeout(120_000);
  const ms = await timeOrbit(page, app.url, shell);
  console.log(`orbit, ${N} contacts, live simulation until it rests: ${ms.toFixed(1)} ms (target 3 s)`);
});
