// The orbit's two costly forces, the repulsion between all people and the
// collision that keeps their dots apart, over flat number arrays. They plug
// into the layout library's simulation in place of its own many-body and
// collision forces and compute the same pushes. The repulsion builds the
// quadtree the library builds (the same root square, the same splits) and
// walks it with the same tests in the same order; the collision finds its
// pairs in a grid of cells as wide as the two largest dots rather than in a
// quadtree, which opens far fewer cells. What they save is the
// library's per-tick objects and callbacks: with a thousand people those two
// forces are nearly all of a tick, and a tick runs 220 times before a
// reduced-motion orbit is drawn.
import type { Force, SimulationNodeDatum } from "d3-force";

type Random = () => number;

/** A nudge off an exact overlap, in a direction the simulation's random source picks. */
const jiggle = (random: Random) => (random() - 0.5) * 1e-6;

/** An array of at least n numbers; the old contents are not kept. */
const grow = (a: Float64Array, n: number): Float64Array => (a.length >= n ? a : new Float64Array(Math.max(n, 2 * a.length)));
const growInt = (a: Int32Array, n: number): Int32Array => (a.length >= n ? a : new Int32Array(Math.max(n, 2 * a.length)));
/** The same, keeping the contents. */
function widen<T extends Float64Array | Int32Array>(a: T, n: number): T {
  if (a.length >= n) return a;
  const b = (a instanceof Float64Array ? new Float64Array(2 * n) : new Int32Array(2 * n)) as T;
  b.set(a);
  return b;
}

/**
 * A point quadtree over n points, cell by cell in flat arrays. Its root is
 * the square the layout library's tree covers (from the whole numbers below
 * the least corner, doubled until it holds the greatest); a cell splits into
 * quadrants at its middle (a point on a middle line goes right or down)
 * until each leaf holds one position, coincident points sharing a leaf.
 * Cells are numbered parent before child, so walking the numbers backwards
 * visits children first.
 */
class FlatTree {
  /** Each cell's square. */
  x0: Float64Array = new Float64Array(0);
  y0: Float64Array = new Float64Array(0);
  w: Float64Array = new Float64Array(0);
  /** A leaf: its points are order[first, first + count). Otherwise count is -1 and first indexes `kids`. */
  first: Int32Array = new Int32Array(0);
  count: Int32Array = new Int32Array(0);
  /** Four per split cell, quadrants top-left, top-right, bottom-left, bottom-right; -1 where empty. */
  kids: Int32Array = new Int32Array(0);
  order: Int32Array = new Int32Array(0);
  cells = 0;
  private used = 0;
  private scratch: Int32Array = new Int32Array(0);
  private px: Float64Array = new Float64Array(0);
  private py: Float64Array = new Float64Array(0);

  /** Builds over the points (x[i], y[i]) for i < n that read as numbers; the root cell, or -1 for none. */
  build(x: Float64Array, y: Float64Array, n: number): number {
    this.px = x;
    this.py = y;
    this.order = growInt(this.order, n);
    this.scratch = growInt(this.scratch, n);
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    let placed = 0;
    for (let i = 0; i < n; i++) {
      const xi = x[i];
      const yi = y[i];
      if (Number.isNaN(xi) || Number.isNaN(yi)) continue;
      this.order[placed++] = i;
      if (xi < minX) minX = xi;
      if (xi > maxX) maxX = xi;
      if (yi < minY) minY = yi;
      if (yi > maxY) maxY = yi;
    }
    this.cells = 0;
    this.used = 0;
    if (!placed) return -1;
    const x0 = Math.floor(minX);
    const y0 = Math.floor(minY);
    let w = 1;
    while (maxX >= x0 + w || maxY >= y0 + w) w *= 2;
    return this.split(0, placed, x0, y0, w);
  }

  private cell(x0: number, y0: number, w: number): number {
    const q = this.cells++;
    if (q >= this.x0.length) {
      const n = Math.max(64, q + 1);
      this.x0 = widen(this.x0, n);
      this.y0 = widen(this.y0, n);
      this.w = widen(this.w, n);
      this.first = widen(this.first, n);
      this.count = widen(this.count, n);
    }
    this.x0[q] = x0;
    this.y0[q] = y0;
    this.w[q] = w;
    return q;
  }

  private split(from: number, to: number, x0: number, y0: number, w: number): number {
    const { px, py, order, scratch } = this;
    const q = this.cell(x0, y0, w);
    const head = order[from];
    let coincident = true;
    for (let k = from + 1; k < to && coincident; k++) coincident = px[order[k]] === px[head] && py[order[k]] === py[head];
    if (coincident) {
      this.first[q] = from;
      this.count[q] = to - from;
      return q;
    }
    const xm = (x0 + (x0 + w)) / 2;
    const ym = (y0 + (y0 + w)) / 2;
    let s0 = 0;
    let s1 = 0;
    let s2 = 0;
    for (let k = from; k < to; k++) {
      const i = order[k];
      const quadrant = (+(py[i] >= ym) << 1) | +(px[i] >= xm);
      if (quadrant === 0) s0++;
      else if (quadrant === 1) s1++;
      else if (quadrant === 2) s2++;
    }
    const b1 = from + s0;
    const b2 = b1 + s1;
    const b3 = b2 + s2;
    let a0 = from;
    let a1 = b1;
    let a2 = b2;
    let a3 = b3;
    // Stable, so a leaf's points stay in list order.
    for (let k = from; k < to; k++) {
      const i = order[k];
      const quadrant = (+(py[i] >= ym) << 1) | +(px[i] >= xm);
      scratch[quadrant === 0 ? a0++ : quadrant === 1 ? a1++ : quadrant === 2 ? a2++ : a3++] = i;
    }
    for (let k = from; k < to; k++) order[k] = scratch[k];
    const base = this.used;
    this.used += 4;
    this.kids = widen(this.kids, this.used);
    this.first[q] = base;
    this.count[q] = -1;
    const half = w / 2;
    for (let k = 0; k < 4; k++) {
      const start = k === 0 ? from : k === 1 ? b1 : k === 2 ? b2 : b3;
      const stop = k === 0 ? b1 : k === 1 ? b2 : k === 2 ? b3 : to;
      const child = start === stop ? -1 : this.split(start, stop, k & 1 ? xm : x0, k & 2 ? ym : y0, half);
      this.kids[base + k] = child;
    }
    return q;
  }
}

export interface ManyBodyForce<N extends SimulationNodeDatum> extends Force<N, never> {
  strength(s: number): this;
  distanceMax(d: number): this;
  theta(t: number): this;
}

/**
 * Repulsion (negative strength) or attraction between every two nodes, as
 * the library's many-body force: each cell of a quadtree over the positions
 * carries its total strength at its weighted centre; a cell seen from a node
 * at more than its width / theta counts as one body, nearer cells open up.
 * Nothing acts beyond the maximum distance, so cells wholly beyond it are
 * skipped (they could add nothing), and below a distance of 1 the push is
 * softened.
 */
export function manyBody<N extends SimulationNodeDatum>(): ManyBodyForce<N> {
  let nodes: N[] = [];
  let random: Random = Math.random;
  let strength = -30;
  let distanceMax2 = Infinity;
  let theta2 = 0.81;
  const distanceMin2 = 1;
  const tree = new FlatTree();
  let px: Float64Array = new Float64Array(0);
  let py: Float64Array = new Float64Array(0);
  // Per cell: total strength and its centre.
  let value: Float64Array = new Float64Array(0);
  let centreX: Float64Array = new Float64Array(0);
  let centreY: Float64Array = new Float64Array(0);
  let stack: Int32Array = new Int32Array(0);

  const force = ((alpha: number) => {
    const n = nodes.length;
    for (let i = 0; i < n; i++) {
      px[i] = +(nodes[i].x as number);
      py[i] = +(nodes[i].y as number);
    }
    const root = tree.build(px, py, n);
    if (root < 0) return;
    const { x0: lefts, y0: tops, w: widths, first, count, kids, order, cells } = tree;
    value = grow(value, cells);
    centreX = grow(centreX, cells);
    centreY = grow(centreY, cells);
    stack = growInt(stack, 3 * cells + 4);
    for (let q = cells - 1; q >= 0; q--) {
      if (count[q] >= 0) {
        value[q] = strength * count[q];
        centreX[q] = px[order[first[q]]];
        centreY[q] = py[order[first[q]]];
        continue;
      }
      let sum = 0;
      let weight = 0;
      let cx = 0;
      let cy = 0;
      for (let k = 0; k < 4; k++) {
        const child = kids[first[q] + k];
        const c = child < 0 ? 0 : Math.abs(value[child]);
        if (c) {
          sum += value[child];
          weight += c;
          cx += c * centreX[child];
          cy += c * centreY[child];
        }
      }
      value[q] = sum;
      centreX[q] = cx / weight;
      centreY[q] = cy / weight;
    }

    for (let i = 0; i < n; i++) {
      const xi = px[i];
      const yi = py[i];
      if (Number.isNaN(xi) || Number.isNaN(yi)) continue;
      const node = nodes[i];
      let fx = node.vx ?? 0;
      let fy = node.vy ?? 0;
      let top = 0;
      stack[top++] = root;
      while (top) {
        const q = stack[--top];
        const v = value[q];
        if (!v) continue;
        const left = lefts[q];
        const up = tops[q];
        const width = widths[q];
        const ox = left > xi ? left - xi : xi > left + width ? xi - left - width : 0;
        const oy = up > yi ? up - yi : yi > up + width ? yi - up - width : 0;
        if (ox * ox + oy * oy >= distanceMax2) continue;
        let x = centreX[q] - xi;
        let y = centreY[q] - yi;
        let l = x * x + y * y;
        if ((width * width) / theta2 < l) {
          if (l < distanceMax2) {
            if (x === 0) (x = jiggle(random)), (l += x * x);
            if (y === 0) (y = jiggle(random)), (l += y * y);
            if (l < distanceMin2) l = Math.sqrt(distanceMin2 * l);
            fx += (x * v * alpha) / l;
            fy += (y * v * alpha) / l;
          }
          continue;
        }
        const points = count[q];
        if (points < 0) {
          const base = first[q];
          for (let k = 3; k >= 0; k--) {
            const child = kids[base + k];
            if (child >= 0) stack[top++] = child;
          }
          continue;
        }
        if (l >= distanceMax2) continue;
        const from = first[q];
        if (points > 1 || order[from] !== i) {
          if (x === 0) (x = jiggle(random)), (l += x * x);
          if (y === 0) (y = jiggle(random)), (l += y * y);
          if (l < distanceMin2) l = Math.sqrt(distanceMin2 * l);
        }
        for (let k = from; k < from + points; k++) {
          if (order[k] === i) continue;
          const push = (strength * alpha) / l;
          fx += x * push;
          fy += y * push;
        }
      }
      node.vx = fx;
      node.vy = fy;
    }
  }) as ManyBodyForce<N>;

  force.initialize = (all: N[], rand: Random) => {
    nodes = all;
    random = rand;
    px = grow(px, all.length);
    py = grow(py, all.length);
  };
  force.strength = (s: number) => ((strength = +s), force);
  force.distanceMax = (d: number) => ((distanceMax2 = d * d), force);
  force.theta = (t: number) => ((theta2 = t * t), force);
  return force;
}

/** The grid column (or row) of a coordinate, clamped to the grid; 0 for one that does not read. */
function slot(v: number, from: number, side: number, count: number): number {
  const k = (v - from) / side;
  return k >= 0 ? Math.min(count - 1, k | 0) : 0;
}

export interface CollideForce<N extends SimulationNodeDatum> extends Force<N, never> {
  iterations(k: number): this;
}

/**
 * Keeps dots from overlapping, with the library's collision arithmetic: on
 * each pass, node by node in list order, each later node whose next
 * position lies within the two radii is pushed apart from it, the smaller
 * dot moving more. The candidates are the nodes filed, by their next
 * position as the pass begins, in the grid cell where the node is now and
 * the eight around it. Cells are as wide as the two largest radii, so no
 * pair that overlaps as the pass begins is missed; the library's quadtree,
 * also built as the pass begins, misses some of those where earlier pushes
 * in the pass have moved a dot. Positions far outside the drawing share the
 * border cells (a coarser grid there, never a missed pair).
 */
export function collide<N extends SimulationNodeDatum>(radius: (n: N) => number): CollideForce<N> {
  let nodes: N[] = [];
  let random: Random = Math.random;
  let iterations = 1;
  let radii: Float64Array = new Float64Array(0);
  let maxRadius = 0;
  let px: Float64Array = new Float64Array(0);
  let py: Float64Array = new Float64Array(0);
  let vx: Float64Array = new Float64Array(0);
  let vy: Float64Array = new Float64Array(0);
  let home: Int32Array = new Int32Array(0);
  let members: Int32Array = new Int32Array(0);
  let starts: Int32Array = new Int32Array(0);
  let fill: Int32Array = new Int32Array(0);
  const MAX_SIDE = 256;

  const pass = (n: number) => {
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (let i = 0; i < n; i++) {
      const x = px[i] + vx[i];
      const y = py[i] + vy[i];
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
    if (!(minX <= maxX && minY <= maxY)) return;
    const side = 2 * maxRadius;
    const cols = Math.min(MAX_SIDE, Math.floor((maxX - minX) / side) + 1);
    const rows = Math.min(MAX_SIDE, Math.floor((maxY - minY) / side) + 1);
    const count = cols * rows;
    starts = growInt(starts, count + 1);
    starts.fill(0, 0, count + 1);
    for (let i = 0; i < n; i++) {
      const h = slot(py[i] + vy[i], minY, side, rows) * cols + slot(px[i] + vx[i], minX, side, cols);
      home[i] = h;
      starts[h + 1]++;
    }
    for (let h = 0; h < count; h++) starts[h + 1] += starts[h];
    fill = growInt(fill, count);
    fill.set(starts.subarray(0, count));
    for (let i = 0; i < n; i++) members[fill[home[i]]++] = i;

    for (let i = 0; i < n; i++) {
      const ri = radii[i];
      const ri2 = ri * ri;
      const xi = px[i] + vx[i];
      const yi = py[i] + vy[i];
      // The cell of where the node is now: pushes earlier in this pass may
      // have moved it out of the one it was filed under.
      const c = slot(xi, minX, side, cols);
      const r = slot(yi, minY, side, rows);
      // The three cells of a row lie side by side in `members`.
      const left = c > 0 ? c - 1 : 0;
      const right = c + 1 < cols ? c + 1 : c;
      for (let rr = r > 0 ? r - 1 : 0; rr <= r + 1 && rr < rows; rr++) {
        const h = rr * cols;
        for (let k = starts[h + left], stop = starts[h + right + 1]; k < stop; k++) {
          const j = members[k];
          if (j <= i) continue;
          let rj = radii[j];
          const reach = ri + rj;
          let x = xi - px[j] - vx[j];
          let y = yi - py[j] - vy[j];
          let l = x * x + y * y;
          if (l >= reach * reach) continue;
          if (x === 0) (x = jiggle(random)), (l += x * x);
          if (y === 0) (y = jiggle(random)), (l += y * y);
          l = Math.sqrt(l);
          l = (reach - l) / l;
          x *= l;
          y *= l;
          rj *= rj;
          const share = rj / (ri2 + rj);
          vx[i] += x * share;
          vy[i] += y * share;
          vx[j] -= x * (1 - share);
          vy[j] -= y * (1 - share);
        }
      }
    }
  };

  const force = ((_alpha: number) => {
    const n = nodes.length;
    if (!n || !(maxRadius > 0)) return;
    for (let i = 0; i < n; i++) {
      const d = nodes[i];
      px[i] = d.x as number;
      py[i] = d.y as number;
      vx[i] = d.vx ?? 0;
      vy[i] = d.vy ?? 0;
    }
    for (let k = 0; k < iterations; k++) pass(n);
    for (let i = 0; i < n; i++) {
      nodes[i].vx = vx[i];
      nodes[i].vy = vy[i];
    }
  }) as CollideForce<N>;

  force.initialize = (all: N[], rand: Random) => {
    nodes = all;
    random = rand;
    const n = all.length;
    radii = grow(radii, n);
    maxRadius = 0;
    all.forEach((d, i) => {
      radii[i] = +radius(d);
      if (radii[i] > maxRadius) maxRadius = radii[i];
    });
    px = grow(px, n);
    py = grow(py, n);
    vx = grow(vx, n);
    vy = grow(vy, n);
    home = growInt(home, n);
    members = growInt(members, n);
  };
  force.iterations = (k: number) => ((iterations = +k), force);
  return force;
}
