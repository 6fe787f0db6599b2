// The orbit's settling loop compiled ahead of time (frontend/wasm/settle.c):
// the same ticks as ./layout's `settle`, to the same layout bit for bit,
// without a script engine's slow first tiers. The input is copied into the
// module's memory and the layout copied out; the input itself is left as
// it was.
import type { Layout, LayoutInput } from "./layout";

interface Exports {
  memory: WebAssembly.Memory;
  layout_alloc(n: number, m: number): number;
  layout_begin(cx: number, cy: number): void;
  layout_tick(): number;
}

export type Settle = (input: LayoutInput) => Layout;

/** The settling loop of a compiled module. */
export async function compiledSettle(module: WebAssembly.Module): Promise<Settle> {
  const instance = await WebAssembly.instantiate(module, {});
  const ex = instance.exports as unknown as Exports;
  return (input) => {
    const n = input.x.length;
    const m = input.source.length;
    const base = ex.layout_alloc(n, m);
    const block = new Float64Array(ex.memory.buffer, base, 8 * n);
    [input.x, input.y, input.vx, input.vy, input.fx, input.fy, input.ring, input.dot].forEach((a, k) => block.set(a, k * n));
    const links = new Int32Array(ex.memory.buffer, base + 64 * n, 2 * m);
    links.set(input.source);
    links.set(input.target, m);
    ex.layout_begin(input.cx, input.cy);
    // One tick a call: the engine runs a function's first calls in its
    // quickly made code and its later ones in the optimised code it has
    // made meanwhile, which one long call would never reach.
    let alpha = 1;
    for (let t = 0; t < input.ticks; t++) alpha = ex.layout_tick();
    // The memory may have grown (and its old buffer gone) during the ticks.
    const out = new Float64Array(ex.memory.buffer, base, 4 * n);
    return { x: out.slice(0, n), y: out.slice(n, 2 * n), vx: out.slice(2 * n, 3 * n), vy: out.slice(3 * n, 4 * n), alpha };
  };
}
