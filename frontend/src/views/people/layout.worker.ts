// The orbit's reduced-motion layout on a thread of its own: each message is
// a layout to settle, answered with where the bodies come to rest. Until the
// first one comes the worker rehearses on a made-up orbit, in short slices:
// a fresh thread runs its first ticks in the script engine's slow tiers
// while the fast code is still being compiled, and a rehearsal that starts
// as the page opens (the worker is made before the contact book is asked
// for) has that done by the time the people arrive.
import { settle, type LayoutInput } from "./layout";

interface Scope {
  onmessage: ((e: MessageEvent<{ id: number; input: LayoutInput }>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

/**
 * Rehearsal slices, each one tick of a made-up orbit: the first ones small
 * (the slow tiers run them, and a layout that comes meanwhile waits for the
 * slice), then as big as a crowded orbit's rings hold.
 */
const REHEARSAL_SLICES = 40;
const REHEARSAL_PEOPLE = [40, 80, 160, 320, 400];

/**
 * A crowd as the orbit lays one out: people on four rings round (280, 280),
 * spread by the golden angle, dots of the sizes the orbit draws, at rest,
 * linked in small companies.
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
    dot[i] = 7 + ((i * 7919) % 12);
    if (i % 5) source.push(i - (i % 5)), target.push(i);
  }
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
    cx: 280,
    cy: 280,
    ticks,
  };
}

const scope = self as unknown as Scope;
let rehearsing = true;
scope.onmessage = (e) => {
  rehearsing = false;
  const { id, input } = e.data;
  const layout = settle(input);
  scope.postMessage({ id, layout }, [layout.x.buffer, layout.y.buffer, layout.vx.buffer, layout.vy.buffer]);
};

// Each slice is a task of its own, so a layout that comes in waits for one
// slice at most. The first waits a moment: a layout sent before the worker
// was ready is handed over just after this script has run, and is best
// settled before any rehearsal.
const slices = new MessageChannel();
let left = REHEARSAL_SLICES;
slices.port1.onmessage = () => {
  if (!rehearsing || left-- <= 0) return slices.port1.close();
  const done = REHEARSAL_SLICES - left - 1;
  settle(rehearsal(REHEARSAL_PEOPLE[Math.min(done, REHEARSAL_PEOPLE.length - 1)], 1));
  slices.port2.postMessage(null);
};
setTimeout(() => slices.port2.postMessage(null), 5);
