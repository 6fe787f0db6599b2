// The orbit's reduced-motion layout on a thread of its own: each message is
// a layout to settle, answered with where the bodies come to rest. The
// ticks run in the compiled loop (./compiledSettle), which the worker starts
// fetching and compiling as it starts; where that module cannot be had, in
// the script loop (./layout), which gives the same layout. Until the first
// layout comes the worker rehearses on a made-up orbit, in short slices: a
// fresh thread runs its first ticks in the engine's quickly made code while
// the fast code is still being compiled, and a rehearsal that starts as the
// page opens (the worker is made before the contact book is asked for) has
// that done by the time the people arrive.
import settleModuleUrl from "../../../wasm/settle.wasm?url";
import { compiledSettle, type Settle } from "./compiledSettle";
import { settle, type LayoutInput } from "./layout";

interface Scope {
  onmessage: ((e: MessageEvent<{ id: number; input: LayoutInput }>) => void) | null;
  postMessage(message: unknown): void;
}

/**
 * Rehearsal slices, each one tick of a made-up orbit that carries on from
 * the slice before: the first ones small (the slow tiers run them, and a
 * layout that comes meanwhile waits for the slice), then as big as a crowded
 * orbit's rings hold.
 */
const REHEARSAL_SLICES = 60;
const REHEARSAL_PEOPLE = [40, 80, 160, 320, 480];

/**
 * A crowd as the orbit lays one out: people on four rings round a centre,
 * spread by the golden angle, dots of the sizes the orbit draws, at rest,
 * linked in small companies. Some stand a hair from another and two on one
 * spot, as a crowded ring has them, so that every branch the real layout
 * takes has been taken: code compiled without one is thrown away when the
 * real layout first takes it.
 */
function rehearsal(n: number, ticks: number): LayoutInput {
  const x = new Float64Array(n);
  const y = new Float64Array(n);
  const ring = new Float64Array(n);
  const dot = new Float64Array(n);
  const source: number[] = [];
  const target: number[] = [];
  for (let i = 0; i < n; i++) {
    ring[i] = 50 + (i % 4) * 60 + ((i * 37) % 23);
    const a = i * Math.PI * (3 - Math.sqrt(5));
    x[i] = 280 + ring[i] * Math.cos(a);
    y[i] = 280 + ring[i] * Math.sin(a);
    if (i % 9 === 8) (x[i] = x[i - 4] + 0.3), (y[i] = y[i - 4] - 0.2);
    dot[i] = 7 + ((i * 7919) % 12);
    if (i % 5) source.push(i - (i % 5)), target.push(i);
  }
  if (n > 2) (x[n - 1] = x[1]), (y[n - 1] = y[1]);
  const none = () => new Float64Array(n).fill(NaN);
  return {
    x,
    y,
    vx: none(),
    vy: none(),
    fx: none(),
    fy: none(),
    ring,
    dot,
    source: Int32Array.from(source),
    target: Int32Array.from(target),
    cx: 280.5,
    cy: 280.5,
    ticks,
  };
}

/**
 * How long a layout that comes before the compiled loop is ready waits for
 * it; then it is settled by the script loop. The module is small and made
 * in a few milliseconds once fetched: one not there by then is held up.
 */
const MODULE_WAIT_MS = 150;

const scope = self as unknown as Scope;
// The page gives up on a worker that has not said it runs, and lays out the orbit itself.
scope.postMessage({ ready: true });

const compiled: Promise<Settle | null> = fetch(new URL(settleModuleUrl, self.location.href))
  .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(`${r.status}`))))
  .then((bytes) => WebAssembly.compile(bytes))
  .then(compiledSettle)
  .catch(() => null);
/** The compiled loop once it is known whether there is one. */
let known: Settle | null | undefined;
void compiled.then((s) => (known = s));

/** The loop a layout is settled with: the compiled one unless it cannot be had in time. */
async function loop(): Promise<Settle | null> {
  if (known !== undefined) return known;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), MODULE_WAIT_MS)));
  const s = await Promise.race([compiled, late]);
  clearTimeout(timer);
  return s;
}

/** The layout of the input by the loop given, or by the script loop where the compiled one fails. */
function run(s: Settle | null, input: LayoutInput) {
  if (s) {
    try {
      return s(input);
    } catch {
      // The compiled loop leaves the input as it was.
    }
  }
  return settle(input);
}

let rehearsing = true;
// Layouts are answered in the order they come, each once its loop is known.
let queue: Promise<unknown> = Promise.resolve();
scope.onmessage = (e) => {
  rehearsing = false;
  const { id, input } = e.data;
  // Copied, not handed over: handing the arrays over made the script engine
  // throw away the layout's compiled code, so the next layout (another band,
  // a search) ran in the slow tiers again. The copy costs well under a
  // millisecond.
  queue = queue.then(loop).then((s) => scope.postMessage({ id, layout: run(s, input) }));
};

// Each slice is a task of its own, so a layout that comes in waits for one
// slice at most. The rehearsal starts once it is known which loop runs the
// layouts, and no sooner than a moment after the start: a layout sent
// before the worker was ready is handed over just after this script has
// run, and is best settled before any rehearsal. Each crowd goes through
// the copy a message makes, so the rehearsal reads inputs of the very shape
// the real one comes in, and carries on from where the last slice left it,
// through the places and speeds of a layout under way.
const slices = new MessageChannel();
let left = REHEARSAL_SLICES;
let crowd: LayoutInput | null = null;
let rehearse: Settle | null = null;
slices.port1.onmessage = () => {
  if (!rehearsing || left-- <= 0) return slices.port1.close();
  const done = REHEARSAL_SLICES - left - 1;
  const n = REHEARSAL_PEOPLE[Math.min(done, REHEARSAL_PEOPLE.length - 1)];
  if (!crowd || crowd.x.length !== n) crowd = structuredClone(rehearsal(n, 1));
  const { x, y, vx, vy } = run(rehearse, crowd);
  crowd = structuredClone({ ...crowd, x, y, vx, vy });
  slices.port2.postMessage(null);
};
const moment = new Promise((resolve) => setTimeout(resolve, 5));
void Promise.all([compiled, moment]).then(([s]) => {
  rehearse = s;
  slices.port2.postMessage(null);
});
