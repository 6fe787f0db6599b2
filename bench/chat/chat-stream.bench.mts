// The chat page in Chromium on the stand-in back end: a 5,000-token Markdown
// answer streamed at 200 tokens a second into one bubble. Nothing is
// asserted; it prints, from a Chromium trace of the stream:
//   - the frames the page showed (layer trees activated) against the ideal
//     60 a second, the longest gap between two of them (the longest frame)
//     and the longest task on the page's main thread (wall and CPU time);
//   - Chromium's frame reporter's count of the frames shown whole, shown
//     without the page's update because its frame was late, and dropped:
//     the activation gaps measure how much one frame's work differs from
//     the one before it as well as lateness;
//   - the page's main-thread time per token, and where it goes (script,
//     style, layout, paint), and its CPU time per token, which a loaded
//     machine stretches less than the wall-clock figures;
//   - the main thread's CPU time for each frame shown (mean, median, p99,
//     longest), which tells a frame that cost too much from one that waited;
//   - the CPU time of the page's raster workers per token, since a frame
//     is shown only once its tiles are rastered;
//   - the display compositor's draws (the GPU process, which composites the
//     window in software here): how many, and the CPU time of each, since a
//     draw over a frame's 16.7 ms delays the page's next frame however
//     little the page itself did;
// and, from the page's own animation frames, how many ran over 16.7 ms;
// the collections (the script's heap and the page's own, whose sweep is
// finished on the main thread after a full collection); the machine's CPUs
// busy and stolen by its host while the stream ran, since a virtual machine
// whose host is busy stretches every figure;
// and where a frame's main-thread time goes at the start of the stream and
// near its end (its first and last fifth), so that a cost that grows with
// the answer shows: script by what ran it (the token's arrival, the frame's
// fold, React's render and commit, event handlers), style, layout, paint,
// layerizing, collections and the rest of the frame's own work; each frame
// over 16 ms of CPU (when it came in the stream, where its time went, and
// with a CPU profile the functions that ran longest in it); and what the end
// of the stream left to do until half a second later (the conversation
// handed to the window and saved), by the frame shown after it.
// The stream starts once the page has risen into place, so that its entrance
// is not measured; the sky behind the page (its hour and weather) is printed
// because what the display blends each frame depends on it.
// Run alone: (cd frontend && npm run --silent build &&
//   node_modules/.bin/playwright test -c playwright.bench.config.ts chat-stream)
// or with the others by scripts/run-benchmarks (make bench). OVEL_DIST names
// another build to measure (two builds side by side); for a closer look,
// CHAT_BENCH_TRACE=file keeps the trace, CHAT_BENCH_CATEGORIES=a,b adds trace
// categories, CHAT_BENCH_PROFILE=file records a CPU profile of the stream and
// CHAT_BENCH_TASKS=1 lists the longest tasks; with a CPU profile of a build
// that has source maps (npx vite build --sourcemap --outDir <dir>, then
// OVEL_DIST=<dir>) the script time of each fifth is split by what it ran:
// parsing, Markdown tree to HTML tree, elements, React, the app's own code; CHAT_BENCH_HEAP=file records a
// sampling heap profile of what the stream allocated, collected or not, and
// prints the functions that allocated most.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { DIST, test } from "../../frontend/tests/pages/fixtures";
import { openApp, SIGNED_IN } from "../../frontend/tests/pages/sessions";

const TOKENS = 5000;
const PER_SECOND = 200;
const START = "chat-stream-start";
const END = "chat-stream-end";
/** Set half a second after the end: what finishing the answer left to do runs by then. */
const SETTLED = "chat-stream-settled";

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

/**
 * The machine's CPU time since `since` (none: now), in CPUs: busy, and
 * stolen (a virtual machine's time its host gave to others, which stretches
 * every figure here however quiet the machine itself is).
 */
function machineCpu(since?: { at: number; ticks: number[] }) {
  const ticks = existsSync("/proc/stat") ? readFileSync("/proc/stat", "utf8").split("\n")[0].split(/\s+/).slice(1).map(Number) : [];
  const now = { at: performance.now(), ticks, busy: 0, stolen: 0 };
  if (since && ticks.length >= 8) {
    // USER_HZ is 100 on Linux: ticks of 10 ms.
    const d = (i: number) => (ticks[i] - since.ticks[i]) / 100 / ((now.at - since.at) / 1000);
    now.busy = d(0) + d(1) + d(2);
    now.stolen = d(7);
  }
  return now;
}

interface TraceEvent {
  name: string;
  cat?: string;
  ph: string;
  ts: number;
  dur?: number;
  /** The thread's own CPU time in the event, which a loaded machine does not stretch. */
  tdur?: number;
  pid: number;
  tid: number;
  args?: { name?: string; data?: unknown };
}

/** An event's CPU time on its thread, in ms (its span where the trace has no thread time). */
const cpuMs = (e: TraceEvent) => (e.tdur ?? e.dur ?? 0) / 1000;
const cpuOf = (events: TraceEvent[]) => events.reduce((s, e) => s + cpuMs(e), 0);

/** Figures of the page's renderer between the two marks the stream sets. */
function readTrace(events: TraceEvent[]) {
  const threads = new Map<string, string>();
  for (const e of events) if (e.ph === "M" && e.name === "thread_name") threads.set(`${e.pid}:${e.tid}`, e.args?.name ?? "");
  // The page's main thread: the renderer main thread that set the marks.
  const start = events.find((e) => e.name === START);
  const end = events.find((e) => e.name === END);
  if (!start || !end) throw new Error("the stream's marks are not in the trace");
  const main = `${start.pid}:${start.tid}`;
  const from = start.ts;
  const to = end.ts;
  const within = (e: TraceEvent) => e.ts >= from && e.ts <= to;
  const onMain = events.filter((e) => `${e.pid}:${e.tid}` === main && e.ph === "X" && within(e));
  const sum = (...names: string[]) =>
    onMain.filter((e) => names.includes(e.name)).reduce((s, e) => s + (e.dur ?? 0), 0) / 1000;
  const tasks = onMain.filter((e) => e.name === "ThreadControllerImpl::RunTask");
  const busy = tasks.reduce((s, e) => s + (e.dur ?? 0), 0) / 1000;
  const cpu = cpuOf(tasks);
  const longestTask = Math.max(0, ...tasks.map((e) => (e.dur ?? 0) / 1000));
  const longestTaskCpu = Math.max(0, ...tasks.map(cpuMs));
  // A frame the page showed: the compositor of this renderer activating a
  // layer tree the main thread committed.
  const shown = events
    .filter((e) => e.pid === start.pid && e.name === "ActivateLayerTree" && within(e))
    .map((e) => e.ts)
    .sort((a, b) => a - b);
  // Chromium's own account of each frame of this renderer: shown whole,
  // shown without the page's update (the main thread's frame missed the
  // display's deadline, so the window kept the last one it had), or dropped.
  // The gap between two activations above measures how much one frame's
  // work differs from the one before it as well as whether it was late.
  const reported = { whole: 0, partial: 0, dropped: 0 };
  for (const e of events) {
    if (e.pid !== start.pid || e.name !== "PipelineReporter" || e.ph !== "b" || !within(e)) continue;
    const state = (e.args as { frame_reporter?: { state?: string } } | undefined)?.frame_reporter?.state;
    if (state === "STATE_PRESENTED_ALL") reported.whole++;
    else if (state === "STATE_PRESENTED_PARTIAL") reported.partial++;
    else if (state === "STATE_DROPPED") reported.dropped++;
  }
  let longestFrame = 0;
  for (let i = 1; i < shown.length; i++) longestFrame = Math.max(longestFrame, (shown[i] - shown[i - 1]) / 1000);
  // The main thread's CPU time for each frame shown: its tasks that began
  // after the frame before it was shown and by the time it was. A loaded
  // machine stretches the gaps between frames, far less what each one cost.
  // What runs after the last frame shown belongs to none of them: it is
  // counted with what the end left to do, below.
  const lastShown = shown[shown.length - 1] ?? to;
  const perFrame = cpuByFrame(
    tasks.filter((e) => e.ts < lastShown).sort((a, b) => a.ts - b.ts),
    shown,
  ).slice(0, shown.length);
  const frameCpu = perFrame.slice(1).sort((a, b) => a - b);
  const rank = (q: number) => frameCpu[Math.min(frameCpu.length - 1, Math.floor(q * frameCpu.length))] ?? 0;
  const cpuPerFrame = {
    mean: frameCpu.reduce((a, b) => a + b, 0) / Math.max(1, frameCpu.length),
    median: rank(0.5),
    p99: rank(0.99),
    longest: frameCpu[frameCpu.length - 1] ?? 0,
    over16: frameCpu.filter((c) => c > 16).length,
  };
  // Each frame over 16 ms of CPU: when it came and where its time went.
  const slow = perFrame.flatMap((cpu, i) => {
    if (i === 0 || cpu <= 16) return [];
    const a = shown[i - 1];
    const b = shown[i];
    return [{ at: (shown[i] - from) / 1e6, cpu, from: a, to: b, kinds: breakdown(onMain, shown, a, b) }];
  });
  // The display compositor's draws: its deadline tasks in the GPU process.
  const viz = events.filter(
    (e) =>
      e.ph === "X" &&
      e.name === "ThreadControllerImpl::RunTask" &&
      threads.get(`${e.pid}:${e.tid}`) === "VizCompositorThread" &&
      (e.args as { src_file?: string } | undefined)?.src_file?.includes("display_scheduler") &&
      within(e),
  );
  const drawCpu = viz.map(cpuMs).sort((a, b) => a - b);
  const draws = {
    count: drawCpu.length,
    median: drawCpu[Math.floor(drawCpu.length / 2)] ?? 0,
    longest: drawCpu[drawCpu.length - 1] ?? 0,
    over16: drawCpu.filter((d) => d > 16.7).length,
  };
  // The renderer's raster workers: what the page drew, turned into pixels.
  // A frame is shown only once its tiles are rastered, so raster that runs
  // long delays it however little the main thread did.
  const raster = cpuOf(
    events.filter(
      (e) =>
        e.pid === start.pid &&
        e.ph === "X" &&
        e.name === "TaskGraphRunner::RunTask" &&
        /Worker/.test(threads.get(`${e.pid}:${e.tid}`) ?? "") &&
        within(e),
    ),
  );
  // Garbage collection on the main thread: a young-generation pass runs
  // often and briefly, a full one seldom and long, and either lands inside
  // the frame it interrupts.
  const gcOf = (name: string) => {
    const ms = onMain.filter((e) => e.name === name).map((e) => (e.dur ?? 0) / 1000);
    return { count: ms.length, total: ms.reduce((a, b) => a + b, 0), longest: Math.max(0, ...ms) };
  };
  // The page's own heap (its elements, styles and layout) is swept beside
  // the script's after a full collection, and what it swept is finalized
  // on the main thread in tasks of its own, between frames.
  let sweep = 0;
  let sweptTo = 0;
  for (const e of onMain.filter((e) => e.name.startsWith("CppGC.Sweep")).sort((a, b) => a.ts - b.ts)) {
    if (e.ts < sweptTo) continue;
    sweep += cpuMs(e);
    sweptTo = e.ts + (e.dur ?? 0);
  }
  const gc = { minor: gcOf("MinorGC"), major: gcOf("MajorGC"), sweep };
  const late = shown.filter((t, i) => i > 0 && t - shown[i - 1] > 25_000).length;
  const style = sum("UpdateLayoutTree");
  const layout = sum("Layout");
  const paint = sum("PrePaint", "Paint", "Layerize");
  // Script: the time in script's outermost events (a function called from an
  // animation frame counts once), less the style and layout it forced; the
  // style and layout of the frame itself are not script's.
  const outermost = (names: string[]) => {
    const out: TraceEvent[] = [];
    for (const e of onMain.filter((e) => names.includes(e.name)).sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0))) {
      const last = out[out.length - 1];
      if (!last || e.ts >= last.ts + (last.dur ?? 0)) out.push(e);
    }
    return out;
  };
  const scripts = outermost(["FunctionCall", "TimerFire", "FireAnimationFrame", "EventDispatch"]);
  let forced = 0;
  let j = 0;
  for (const e of outermost(["UpdateLayoutTree", "Layout"])) {
    while (j < scripts.length && scripts[j].ts + (scripts[j].dur ?? 0) <= e.ts) j++;
    if (j < scripts.length && e.ts >= scripts[j].ts) forced += e.dur ?? 0;
  }
  const script = Math.max(0, (scripts.reduce((s, e) => s + (e.dur ?? 0), 0) - forced) / 1000);
  // After the last frame shown in the stream: the main thread's tasks until
  // the page has settled, by the frame shown after them (the last ones by
  // the settling mark).
  const settledAt = events.find((e) => e.name === SETTLED)?.ts ?? to;
  const tail = events
    .filter((e) => `${e.pid}:${e.tid}` === main && e.ph === "X" && e.name === "ThreadControllerImpl::RunTask" && e.ts >= lastShown && e.ts <= settledAt)
    .sort((a, b) => a.ts - b.ts);
  const tailShown = events
    .filter((e) => e.pid === start.pid && e.name === "ActivateLayerTree" && e.ts > lastShown && e.ts <= settledAt)
    .map((e) => e.ts)
    .sort((a, b) => a - b);
  const tailFrames = cpuByFrame(tail, tailShown);
  const after = {
    cpu: cpuOf(tail),
    longestTask: Math.max(0, ...tail.map(cpuMs)),
    shown: tailShown.length,
    longestFrame: Math.max(0, ...tailFrames),
  };
  if (process.env.CHAT_BENCH_TASKS) console.log(tasks.map((e) => [((e.ts - from) / 1e6).toFixed(2), ((e.dur ?? 0) / 1000).toFixed(1)]).sort((a, b) => +b[1] - +a[1]).slice(0, 8));
  const fifth = (to - from) / 5;
  const part = (a: number, b: number) => ({ from: a, to: b, frames: Math.max(1, shown.filter((t) => t >= a && t < b).length), kinds: breakdown(onMain, shown, a, b) });
  const phases = { start: part(from, from + fifth), end: part(to - fifth, to) };
  return { after, slow, reported, phases, gc, seconds: (to - from) / 1e6, shown: shown.length, late, cpuPerFrame, draws, raster, longestFrame, longestTask, longestTaskCpu, busy, cpu, script, style, layout, paint };
}

/**
 * The CPU time (ms) of `tasks`, sorted by start, by the frame shown after
 * each: entry i holds the tasks that began before `shown[i]` (and after the
 * frame before it), the last entry those after the last frame.
 */
function cpuByFrame(tasks: TraceEvent[], shown: number[]): number[] {
  const out = new Array<number>(shown.length + 1).fill(0);
  let f = 0;
  for (const e of tasks) {
    while (f < shown.length && shown[f] <= e.ts) f++;
    out[f] += cpuMs(e);
  }
  return out;
}

/**
 * A frame's main-thread time by kind, from each event's own CPU time (less
 * the events inside it), which a loaded machine stretches less than its span.
 */
const KINDS = ["arrival", "fold", "react", "handlers", "style", "layout", "paint", "layerize", "gc", "other"] as const;
type Kind = (typeof KINDS)[number];
const SCRIPT = new Set(["FunctionCall", "TimerFire", "FireAnimationFrame", "EventDispatch"]);

/**
 * Script counts under what began it, its outermost script event: a timer
 * (the tokens' arrival), an animation frame (the fold), an event or an
 * observer's callback (handlers), or a message task (React's scheduler,
 * which renders and commits).
 */
function scriptKind(e: TraceEvent, parent: TraceEvent | undefined): Kind {
  if (e.name === "TimerFire") return "arrival";
  if (e.name === "FireAnimationFrame") return "fold";
  if (e.name === "FunctionCall" && parent?.name === "SimpleWatcher::OnHandleReady") return "react";
  return "handlers";
}

function ownKind(name: string): Kind {
  if (name === "MinorGC" || name === "MajorGC" || name.startsWith("V8.GC") || name.startsWith("CppGC.")) return "gc";
  if (name === "UpdateLayoutTree") return "style";
  if (name === "Layout") return "layout";
  if (name === "PrePaint" || name === "Paint") return "paint";
  if (name === "Layerize") return "layerize";
  return "other";
}

/** Per frame shown, in ms, the main thread's CPU time of each kind between `from` and `to` (trace µs). */
function breakdown(onMain: TraceEvent[], shown: number[], from: number, to: number): Record<Kind, number> {
  const out = Object.fromEntries(KINDS.map((k) => [k, 0])) as Record<Kind, number>;
  const frames = Math.max(1, shown.filter((t) => t >= from && t < to).length);
  const events = onMain.filter((e) => e.ts >= from && e.ts < to).sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
  const stack: { e: TraceEvent; own: number; script: Kind | null }[] = [];
  const pop = () => {
    const f = stack.pop()!;
    const k = ownKind(f.e.name);
    out[k === "other" && f.script ? f.script : k] += f.own;
  };
  for (const e of events) {
    while (stack.length && stack[stack.length - 1].e.ts + (stack[stack.length - 1].e.dur ?? 0) <= e.ts) pop();
    const parent = stack[stack.length - 1];
    if (parent) parent.own -= cpuMs(e);
    const script = parent?.script ?? (SCRIPT.has(e.name) ? scriptKind(e, parent?.e) : null);
    stack.push({ e, own: cpuMs(e), script });
  }
  while (stack.length) pop();
  for (const k of KINDS) out[k] = out[k] / frames;
  return out;
}

const maps = new Map<string, { sources: string[]; lines: MapLine[] } | null>();
/** The decoded source map of a built script, or null without one. */
function mapOf(url: string) {
  const file = url.split("/").pop() ?? "";
  if (!maps.has(file)) {
    const path = join(DIST, "assets", `${file}.map`);
    const raw = existsSync(path) ? (JSON.parse(readFileSync(path, "utf8")) as { sources: string[]; mappings: string }) : null;
    maps.set(file, raw && { sources: raw.sources, lines: decodeMappings(raw.mappings) });
  }
  return maps.get(file) ?? null;
}

/** The source file a built script's position comes from, when the build has source maps. */
function sourceOf(f: ProfileNode["callFrame"]): string | null {
  const m = f.url ? mapOf(f.url) : null;
  let source = -1;
  for (const [col, src] of m?.lines[f.lineNumber] ?? []) if (col <= f.columnNumber) source = src;
  return source >= 0 ? m!.sources[source] : null;
}

/** The functions that ran longest (self time) in a CPU profile between `from` and `to` (trace µs), in ms. */
function topFunctions(
  profile: CpuProfile,
  from: number,
  to: number,
): string {
  const byId = new Map(profile.nodes.map((n) => [n.id, n.callFrame]));
  const self = new Map<string, number>();
  let t = profile.startTime;
  const samples = profile.samples ?? [];
  const deltas = profile.timeDeltas ?? [];
  for (let i = 0; i < samples.length; i++) {
    t += deltas[i];
    if (t < from || t >= to) continue;
    const f = byId.get(samples[i]);
    if (!f || f.functionName === "(idle)" || f.functionName === "(program)") continue;
    const site = `${f.functionName || "(anonymous)"} ${sourceOf(f)?.replace(/^.*node_modules\//, "") ?? `${f.url.split("/").pop() ?? ""}:${f.lineNumber + 1}`}`;
    self.set(site, (self.get(site) ?? 0) + (deltas[i + 1] ?? 0) / 1000);
  }
  return [...self]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 8)
    .map(([site, ms]) => `${site} ${ms.toFixed(1)}`)
    .join("; ");
}

/** One generated line's mappings: [column, source index] pairs in column order. */
type MapLine = [number, number][];

/** The lines of a source map's mappings, decoded just enough to tell which source a position is in. */
function decodeMappings(mappings: string): MapLine[] {
  const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const lines: MapLine[] = [];
  let source = 0;
  for (const line of mappings.split(";")) {
    const out: MapLine = [];
    let column = 0;
    for (const segment of line.split(",")) {
      if (!segment) continue;
      const fields: number[] = [];
      let value = 0;
      let shift = 0;
      for (const ch of segment) {
        const d = digits.indexOf(ch);
        value += (d & 31) << shift;
        if (d & 32) shift += 5;
        else {
          fields.push(value & 1 ? -(value >>> 1) : value >>> 1);
          value = 0;
          shift = 0;
        }
      }
      column += fields[0];
      if (fields.length > 1) {
        source += fields[1];
        out.push([column, source]);
      }
    }
    lines.push(out);
  }
  return lines;
}

/** What a source file is, for the script breakdown. */
function groupOf(source: string): string {
  const pkg = /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(source)?.[1];
  if (!pkg) return source.includes("/src/") ? "app" : "other";
  if (/^(micromark|mdast-util-from-markdown|mdast-util-gfm|remark-parse|remark-gfm|decode-named|character-)/.test(pkg)) return "parse";
  if (/^(mdast-util-to-hast|remark-rehype|unist-util-|mdast-util-find-and-replace|html-url-attributes)/.test(pkg)) return "mdast to hast";
  if (/^(hast-util-to-jsx-runtime|property-information|space-separated|comma-separated|style-to)/.test(pkg)) return "elements";
  if (/^(react|react-dom|scheduler)$/.test(pkg)) return "react";
  return "other";
}

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number; columnNumber: number };
}

/** A CPU profile as the browser's profiler hands it over, which may leave out its samples. */
interface CpuProfile {
  nodes: ProfileNode[];
  samples?: number[];
  timeDeltas?: number[];
  startTime: number;
}

/**
 * The script time of a CPU profile between `from` and `to` (trace µs) per
 * group of what ran, in ms per frame; null when the build has no source maps.
 */
function scriptGroups(
  profile: CpuProfile,
  frames: number,
  from: number,
  to: number,
): Record<string, number> | null {
  const groups = new Map<number, string>();
  let mapped = false;
  for (const n of profile.nodes) {
    const f = n.callFrame;
    if (!f.url) {
      groups.set(n.id, f.functionName === "(garbage collector)" ? "gc" : f.functionName === "(idle)" || f.functionName === "(program)" ? "" : "other");
      continue;
    }
    const source = sourceOf(f);
    mapped ||= source !== null;
    groups.set(n.id, source !== null ? groupOf(source) : "other");
  }
  if (!mapped) return null;
  const out: Record<string, number> = {};
  let t = profile.startTime;
  const samples = profile.samples ?? [];
  const deltas = profile.timeDeltas ?? [];
  for (let i = 0; i < samples.length; i++) {
    t += deltas[i];
    const g = groups.get(samples[i]);
    if (!g || t < from || t >= to) continue;
    out[g] = (out[g] ?? 0) + (deltas[i + 1] ?? 0) / 1000 / frames;
  }
  return out;
}

test("chat stream rendering", async ({ page, app, shell, browser }) => {
  test.setTimeout(180_000);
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
  await page.waitForFunction(() =>
    (document.querySelector(".chat-shell")?.getAnimations() ?? []).every((a) => a.playState === "finished"),
  );
  const sky = await page.evaluate(() => {
    const d = document.querySelector<HTMLElement>(".dayline");
    return `${d?.dataset.ground ?? "?"}, ${d?.dataset.weather ?? "?"}`;
  });

  await browser.startTracing(page, {
    categories: [
      "toplevel",
      "devtools.timeline",
      "disabled-by-default-devtools.timeline.frame",
      "blink.user_timing",
      "disabled-by-default-cppgc",
      ...(process.env.CHAT_BENCH_CATEGORIES?.split(",") ?? []),
    ],
  });
  const cdp = process.env.CHAT_BENCH_PROFILE ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.start");
  }
  const heap = process.env.CHAT_BENCH_HEAP ? await page.context().newCDPSession(page) : null;
  if (heap) {
    await heap.send("HeapProfiler.enable");
    await heap.send("HeapProfiler.startSampling", {
      samplingInterval: 4096,
      includeObjectsCollectedByMajorGC: true,
      includeObjectsCollectedByMinorGC: true,
    } as { samplingInterval: number });
  }
  const cpuBefore = machineCpu();
  const figures = await page.evaluate(
    ({ channel, parts, perSecond, START, END, SETTLED }) =>
      new Promise<{ over16: number; frames: number; perToken: number }>((resolve) => {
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
        performance.mark(START);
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
                performance.mark(END);
                const settled = frames.slice(1);
                setTimeout(() => {
                  performance.mark(SETTLED);
                  resolve({
                    over16: settled.filter((f) => f > 16.7).length,
                    frames: settled.length,
                    perToken: handled / parts.length,
                  });
                }, 500);
              }),
            );
          }
        }, 5);
      }),
    { channel, parts: tokens(), perSecond: PER_SECOND, START, END, SETTLED },
  );
  const cpu = machineCpu(cpuBefore);
  const profile = cdp ? (await cdp.send("Profiler.stop")).profile : null;
  if (profile) writeFileSync(process.env.CHAT_BENCH_PROFILE!, JSON.stringify(profile));
  if (heap) {
    const { profile } = await heap.send("HeapProfiler.stopSampling");
    writeFileSync(process.env.CHAT_BENCH_HEAP!, JSON.stringify(profile));
    interface HeapNode { callFrame: { functionName: string; url: string; lineNumber: number }; selfSize: number; children: HeapNode[] }
    const bySite = new Map<string, number>();
    const walk = (n: HeapNode) => {
      const f = n.callFrame;
      const site = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
      bySite.set(site, (bySite.get(site) ?? 0) + n.selfSize);
      n.children.forEach(walk);
    };
    walk(profile.head as unknown as HeapNode);
    const total = [...bySite.values()].reduce((a, b) => a + b, 0);
    console.log(`allocated while streaming: ${(total / 1e6).toFixed(1)} MB; most by`);
    for (const [site, bytes] of [...bySite].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`  ${(bytes / 1e6).toFixed(2)} MB  ${site}`);
  }
  const raw = await browser.stopTracing();
  if (process.env.CHAT_BENCH_TRACE) writeFileSync(process.env.CHAT_BENCH_TRACE, raw);
  const trace = JSON.parse(raw.toString()) as { traceEvents: TraceEvent[] };
  const t = readTrace(trace.traceEvents);
  const us = (ms: number) => ((ms / TOKENS) * 1000).toFixed(0);
  console.log(
    `chat stream: ${TOKENS} tokens at ${PER_SECOND}/s in ${t.seconds.toFixed(1)} s (sky: ${sky})\n` +
      `  trace: ${t.shown} frames shown of an ideal ${Math.round(t.seconds * 60)}, ${t.late} after a gap over 25 ms; longest frame ${t.longestFrame.toFixed(1)} ms; ` +
      `longest main-thread task ${t.longestTask.toFixed(1)} ms (CPU ${t.longestTaskCpu.toFixed(1)} ms)\n` +
      `  frame reporter: ${t.reported.whole} frames shown whole, ${t.reported.partial} without the page's update (its frame was late), ${t.reported.dropped} dropped\n` +
      `  main thread per token ${us(t.busy)} µs (script ${us(t.script)}, style ${us(t.style)}, layout ${us(t.layout)}, paint ${us(t.paint)}); ` +
      `${((t.busy / (t.seconds * 1000)) * 100).toFixed(0)}% busy; CPU ${us(t.cpu)} µs per token\n` +
      `  main-thread CPU per frame shown: mean ${t.cpuPerFrame.mean.toFixed(1)} ms, median ${t.cpuPerFrame.median.toFixed(1)}, ` +
      `p99 ${t.cpuPerFrame.p99.toFixed(1)}, longest ${t.cpuPerFrame.longest.toFixed(1)}; ${t.cpuPerFrame.over16} frames over 16 ms\n` +
      `  garbage collection: ${t.gc.minor.count} minor (${t.gc.minor.total.toFixed(1)} ms, longest ${t.gc.minor.longest.toFixed(1)}), ` +
      `${t.gc.major.count} major (${t.gc.major.total.toFixed(1)} ms, longest ${t.gc.major.longest.toFixed(1)}); ` +
      `the page heap's sweep on the main thread ${t.gc.sweep.toFixed(1)} ms\n` +
      `  raster workers: CPU ${us(t.raster)} µs per token\n` +
      `  display: ${t.draws.count} draws, CPU ${t.draws.median.toFixed(1)} ms the median draw, ${t.draws.longest.toFixed(1)} ms the longest, ${t.draws.over16} over 16.7 ms\n` +
      `  page: ${figures.over16} of ${figures.frames} animation frames over 16.7 ms; ` +
      `${(figures.perToken * 1000).toFixed(1)} µs per token where it arrives\n` +
      `  machine while it streamed: ${cpu.busy.toFixed(1)} CPUs busy, ${cpu.stolen.toFixed(1)} stolen by the host`,
  );
  const ms = (r: Record<string, number>) =>
    Object.entries(r)
      .filter(([, v]) => v >= 0.005)
      .sort((a, b) => b[1] - a[1])
      .map(([k, v]) => `${k} ${v.toFixed(2)}`)
      .join(", ");
  console.log(
    `  after the stream's last frame, to half a second after its end: CPU ${t.after.cpu.toFixed(1)} ms, longest task ${t.after.longestTask.toFixed(1)} ms, ` +
      `${t.after.shown} frames shown, the most CPU before one (or before the settling) ${t.after.longestFrame.toFixed(1)} ms`,
  );
  console.log(`  frames over 16 ms of CPU: ${t.slow.length}`);
  for (const f of t.slow) {
    console.log(`    at ${f.at.toFixed(2)} s: ${f.cpu.toFixed(1)} ms: ${ms(f.kinds)}`);
    if (profile) console.log(`      longest functions: ${topFunctions(profile, f.from, f.to)}`);
  }
  for (const [name, p] of [["start", t.phases.start], ["end", t.phases.end]] as const) {
    const total = Object.values(p.kinds).reduce((a, b) => a + b, 0);
    console.log(`  main-thread CPU per frame, ${name} of the stream: ${total.toFixed(2)} ms: ${ms(p.kinds)}`);
    const groups = profile && scriptGroups(profile, p.frames, p.from, p.to);
    if (groups) console.log(`    script by what ran (profiled): ${ms(groups)}`);
  }
});
