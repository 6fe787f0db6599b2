// The orbit's two costly forces, the repulsion between all people and the
// collision that keeps their dots apart, over flat number arrays. They run
// in the orbit's settling loop (./layout) as they are, and plug into the
// layout library's simulation, in place of its own many-body and collision
// forces, through `manyBody` and `collide`; either way they compute the
// library's pushes. The repulsion builds the quadtree the library builds
// (the same root square, the same splits) and walks it with the same tests
// in the same order; the collision finds its pairs in a grid of cells as
// wide as the two largest dots rather than in a quadtree, which opens far
// fewer cells. What they save is the library's per-tick objects and
// callbacks: with a thousand people those two forces are nearly all of a
// tick, and a tick runs 220 times before a reduced-motion orbit is drawn.
import type { Force, SimulationNodeDatum } from "d3-force";

export type Random = () => number;

/** Positions and velocities of n bodies, body i at index i of each array. */
export interface Bodies {
  n: number;
  x: Float64Array;
  y: Float64Array;
  vx: Float64Array;
  vy: Float64Array;
}

/** A nudge off an exact overlap, in a direction the simulation's random source picks. */
export const jiggle = (random: Random) => (random() - 0.5) * 1e-6;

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
 * Moves the points order[from, to) whose coordinate c is below m before the
 * others; returns where the others start.
 */
function part(order: Int32Array, c: Float64Array, from: number, to: number, m: number): number {
  let a = from;
  let b = to - 1;
  while (a <= b) {
    const i = order[a];
    if (c[i] < m) a++;
    else {
      order[a] = order[b];
      order[b--] = i;
    }
  }
  return a;
}

/**
 * A point quadtree over n points, cell by cell in flat arrays. Its root is
 * the square the layout library's tree covers (from the whole numbers below
 * the least corner, doubled until it holds the greatest); a cell splits into
 * quadrants at its middle (a point on a middle line goes right or down)
 * until each leaf holds one position, coincident points sharing a leaf.
 * Cells are numbered parent before child, each child's subtree before the
 * next child's, so walking the numbers backwards visits children first, and
 * walking them forwards, jumping over the subtrees not wanted, visits the
 * cells in the order a walk down from the root does.
 */
class FlatTree {
  /** Each cell's square. */
  x0: Float64Array = new Float64Array(0);
  y0: Float64Array = new Float64Array(0);
  w: Float64Array = new Float64Array(0);
  /** A leaf: its points are order[first, first + count). Otherwise count is -1 and first indexes `kids`. */
  first: Int32Array = new Int32Array(0);
  count: Int32Array = new Int32Array(0);
  /** The cell after each cell's subtree: the next one after a leaf. */
  next: Int32Array = new Int32Array(0);
  /** Four per split cell, quadrants top-left, top-right, bottom-left, bottom-right; -1 where empty. */
  kids: Int32Array = new Int32Array(0);
  order: Int32Array = new Int32Array(0);
  cells = 0;
  private used = 0;
  private px: Float64Array = new Float64Array(0);
  private py: Float64Array = new Float64Array(0);

  /** Builds over the points (x[i], y[i]) for i < n that read as numbers; the root cell, or -1 for none. */
  build(x: Float64Array, y: Float64Array, n: number): number {
    this.px = x;
    this.py = y;
    this.order = growInt(this.order, n);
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
      this.next = widen(this.next, n);
    }
    this.x0[q] = x0;
    this.y0[q] = y0;
    this.w[q] = w;
    return q;
  }

  private split(from: number, to: number, x0: number, y0: number, w: number): number {
    const { px, py, order } = this;
    const q = this.cell(x0, y0, w);
    const head = order[from];
    let coincident = true;
    for (let k = from + 1; k < to && coincident; k++) coincident = px[order[k]] === px[head] && py[order[k]] === py[head];
    if (coincident) {
      this.first[q] = from;
      this.count[q] = to - from;
      this.next[q] = q + 1;
      return q;
    }
    const xm = (x0 + (x0 + w)) / 2;
    const ym = (y0 + (y0 + w)) / 2;
    if (to - from === 2) return this.splitPair(q, from, x0, y0, w, xm, ym);
    // The top half before the bottom one, then in each the left before the
    // right. The order within a quadrant is left as it falls: only a leaf's
    // points share a cell in the end, and they share one spot, so their
    // pushes are the same whatever their order.
    const b2 = part(order, py, from, to, ym);
    const b1 = part(order, px, from, b2, xm);
    const b3 = part(order, px, b2, to, xm);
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
    this.next[q] = this.cells;
    return q;
  }

  /**
   * The split of a cell of two points (most cells near the leaves): their
   * quadrants alone decide it, with no sort.
   */
  private splitPair(q: number, from: number, x0: number, y0: number, w: number, xm: number, ym: number): number {
    const { px, py, order } = this;
    const a = order[from];
    const b = order[from + 1];
    let da = (+(py[a] >= ym) << 1) | +(px[a] >= xm);
    let db = (+(py[b] >= ym) << 1) | +(px[b] >= xm);
    if (da > db) {
      order[from] = b;
      order[from + 1] = a;
      const d = da;
      da = db;
      db = d;
    }
    const base = this.used;
    this.used += 4;
    this.kids = widen(this.kids, this.used);
    this.kids.fill(-1, base, base + 4);
    this.first[q] = base;
    this.count[q] = -1;
    const half = w / 2;
    // Each child is made before it is filed: making it may move `kids`.
    if (da === db) {
      const both = this.split(from, from + 2, da & 1 ? xm : x0, da & 2 ? ym : y0, half);
      this.kids[base + da] = both;
      this.next[q] = this.cells;
      return q;
    }
    const one = this.split(from, from + 1, da & 1 ? xm : x0, da & 2 ? ym : y0, half);
    this.kids[base + da] = one;
    const other = this.split(from + 1, from + 2, db & 1 ? xm : x0, db & 2 ? ym : y0, half);
    this.kids[base + db] = other;
    this.next[q] = this.cells;
    return q;
  }
}

/** Numbers per cell in the repulsion's cell data. */
const CELL = 8;

/**
 * Repulsion (negative strength) or attraction between every two bodies, as
 * the library's many-body force: each cell of a quadtree over the positions
 * carries its total strength at its weighted centre; a cell seen from a body
 * at more than its width / theta counts as one body, nearer cells open up.
 * Nothing acts beyond the maximum distance, so cells wholly beyond it are
 * skipped (they could add nothing), and below a distance of 1 the push is
 * softened.
 */
export class Repulsion {
  strength = -30;
  distanceMax2 = Infinity;
  theta2 = 0.81;
  private readonly tree = new FlatTree();
  /**
   * What the walk reads of a cell, side by side: its square's left, top,
   * right and bottom edges, the squared distance beyond which it counts as
   * one body (width² / theta²), its total strength and its centre.
   */
  private cellData: Float64Array = new Float64Array(0);

  /** Adds each body's push, scaled by alpha, to its velocity. */
  apply({ n, x: px, y: py, vx, vy }: Bodies, alpha: number, random: Random): void {
    const { strength, distanceMax2, theta2, tree } = this;
    const distanceMin2 = 1;
    const root = tree.build(px, py, n);
    if (root < 0) return;
    const { x0: lefts, y0: tops, w: widths, first, count, next, kids, order, cells } = tree;
    const cell = (this.cellData = grow(this.cellData, CELL * cells));
    for (let q = cells - 1; q >= 0; q--) {
      const o = q * CELL;
      const left = lefts[q];
      const up = tops[q];
      const width = widths[q];
      cell[o] = left;
      cell[o + 1] = up;
      cell[o + 2] = left + width;
      cell[o + 3] = up + width;
      cell[o + 4] = (width * width) / theta2;
      if (count[q] >= 0) {
        cell[o + 5] = strength * count[q];
        cell[o + 6] = px[order[first[q]]];
        cell[o + 7] = py[order[first[q]]];
        continue;
      }
      let sum = 0;
      let weight = 0;
      let cx = 0;
      let cy = 0;
      for (let k = 0; k < 4; k++) {
        const child = kids[first[q] + k];
        if (child < 0) continue;
        const c = child * CELL;
        const v = cell[c + 5];
        const w = Math.abs(v);
        if (w) {
          sum += v;
          weight += w;
          cx += w * cell[c + 6];
          cy += w * cell[c + 7];
        }
      }
      cell[o + 5] = sum;
      cell[o + 6] = cx / weight;
      cell[o + 7] = cy / weight;
    }

    for (let i = 0; i < n; i++) {
      const xi = px[i];
      const yi = py[i];
      if (Number.isNaN(xi) || Number.isNaN(yi)) continue;
      let fx = vx[i];
      let fy = vy[i];
      // Down the tree from the root (cell 0, the first in number order):
      // the next cell in number order is a cell's first child, and `next`
      // jumps over a subtree taken whole, left out or ended.
      let q = 0;
      while (q < cells) {
        const o = q * CELL;
        const skip = next[q];
        const v = cell[o + 5];
        if (!v) {
          q = skip;
          continue;
        }
        let x = cell[o + 6] - xi;
        let y = cell[o + 7] - yi;
        let l = x * x + y * y;
        if (cell[o + 4] < l) {
          if (l < distanceMax2) {
            if (x === 0) (x = jiggle(random)), (l += x * x);
            if (y === 0) (y = jiggle(random)), (l += y * y);
            if (l < distanceMin2) l = Math.sqrt(distanceMin2 * l);
            fx += (x * v * alpha) / l;
            fy += (y * v * alpha) / l;
          }
          q = skip;
          continue;
        }
        if (skip !== q + 1) {
          // A cell to open, unless its square lies wholly out of reach (its
          // bodies could add nothing). A cell taken whole or a leaf needs no
          // such test: its centre lies in its square, so the centre's own
          // distance is at least the square's.
          const left = cell[o];
          const up = cell[o + 1];
          const right = cell[o + 2];
          const down = cell[o + 3];
          const ox = left > xi ? left - xi : xi > right ? xi - left - (right - left) : 0;
          const oy = up > yi ? up - yi : yi > down ? yi - up - (down - up) : 0;
          q = ox * ox + oy * oy >= distanceMax2 ? skip : q + 1;
          continue;
        }
        const leaf = q;
        q = skip;
        if (l >= distanceMax2) continue;
        const from = first[leaf];
        const points = count[leaf];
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
      vx[i] = fx;
      vy[i] = fy;
    }
  }
}

/**
 * The grid column (or row) of a coordinate, clamped to the grid; 0 for one
 * that does not read. Clamped before it is made a whole number: `| 0` wraps
 * past 2^31 cells.
 */
function slot(v: number, from: number, side: number, count: number): number {
  const k = (v - from) / side;
  return k >= 0 ? (k < count ? k | 0 : count - 1) : 0;
}

/**
 * Keeps dots from overlapping, with the library's collision arithmetic: on
 * each pass, body by body in list order, each later body whose next
 * position lies within the two radii is pushed apart from it, the smaller
 * dot moving more. The candidates are the bodies filed, by their next
 * position as the pass begins, in the grid cell where the body is now and
 * the eight around it. Cells are as wide as the two largest radii, so no
 * pair that overlaps as the pass begins is missed; the library's quadtree,
 * also built as the pass begins, misses some of those where earlier pushes
 * in the pass have moved a dot. Positions far outside the drawing share the
 * border cells (a coarser grid there, never a missed pair).
 */
export class Collision {
  iterations = 1;
  private radii: Float64Array = new Float64Array(0);
  private maxRadius = 0;
  private home: Int32Array = new Int32Array(0);
  private members: Int32Array = new Int32Array(0);
  private starts: Int32Array = new Int32Array(0);
  private fill: Int32Array = new Int32Array(0);
  private later: Int32Array = new Int32Array(0);
  private static readonly MAX_SIDE = 256;

  /** Body i's radius is radii[i]. */
  setRadii(radii: ArrayLike<number>): void {
    const n = radii.length;
    this.radii = grow(this.radii, n);
    this.maxRadius = 0;
    for (let i = 0; i < n; i++) {
      this.radii[i] = +radii[i];
      if (this.radii[i] > this.maxRadius) this.maxRadius = this.radii[i];
    }
    this.home = growInt(this.home, n);
    this.members = growInt(this.members, n);
  }

  /** Moves the bodies' velocities so that their next positions overlap less. */
  apply(b: Bodies, random: Random): void {
    if (!b.n || !(this.maxRadius > 0)) return;
    for (let k = 0; k < this.iterations; k++) this.pass(b, random);
  }

  private pass({ n, x: px, y: py, vx, vy }: Bodies, random: Random): void {
    const { radii, home, members, maxRadius } = this;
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
    const cols = Math.min(Collision.MAX_SIDE, Math.floor((maxX - minX) / side) + 1);
    const rows = Math.min(Collision.MAX_SIDE, Math.floor((maxY - minY) / side) + 1);
    const count = cols * rows;
    const starts = (this.starts = growInt(this.starts, count + 1));
    starts.fill(0, 0, count + 1);
    for (let i = 0; i < n; i++) {
      const h = slot(py[i] + vy[i], minY, side, rows) * cols + slot(px[i] + vx[i], minX, side, cols);
      home[i] = h;
      starts[h + 1]++;
    }
    for (let h = 0; h < count; h++) starts[h + 1] += starts[h];
    const fill = (this.fill = growInt(this.fill, count));
    fill.set(starts.subarray(0, count));
    for (let i = 0; i < n; i++) members[fill[home[i]]++] = i;
    // Per cell, the first of its bodies not yet passed.
    const later = (this.later = growInt(this.later, count));
    later.set(starts.subarray(0, count));

    for (let i = 0; i < n; i++) {
      const ri = radii[i];
      const ri2 = ri * ri;
      const xi = px[i] + vx[i];
      const yi = py[i] + vy[i];
      // The cell of where the body is now: pushes earlier in this pass may
      // have moved it out of the one it was filed under.
      const c = slot(xi, minX, side, cols);
      const r = slot(yi, minY, side, rows);
      const left = c > 0 ? c - 1 : 0;
      const right = c + 1 < cols ? c + 1 : c;
      for (let rr = r > 0 ? r - 1 : 0; rr <= r + 1 && rr < rows; rr++) {
        for (let h = rr * cols + left, last = rr * cols + right; h <= last; h++) {
          // A cell's bodies are in list order: those up to this one are
          // passed for good, since the bodies come in that order too.
          const stop = starts[h + 1];
          let k = later[h];
          while (k < stop && members[k] <= i) k++;
          later[h] = k;
          for (; k < stop; k++) {
            const j = members[k];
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
    }
  }
}

/** Flat copies of a library simulation's nodes, for a flat force to work on. */
class Mirror<N extends SimulationNodeDatum> {
  nodes: N[] = [];
  random: Random = Math.random;
  readonly bodies: Bodies = { n: 0, x: new Float64Array(0), y: new Float64Array(0), vx: new Float64Array(0), vy: new Float64Array(0) };

  initialize(all: N[], random: Random): void {
    const b = this.bodies;
    this.nodes = all;
    this.random = random;
    b.n = all.length;
    b.x = grow(b.x, b.n);
    b.y = grow(b.y, b.n);
    b.vx = grow(b.vx, b.n);
    b.vy = grow(b.vy, b.n);
  }

  read(): Bodies {
    const { nodes, bodies: b } = this;
    for (let i = 0; i < b.n; i++) {
      const d = nodes[i];
      b.x[i] = +(d.x as number);
      b.y[i] = +(d.y as number);
      b.vx[i] = d.vx ?? 0;
      b.vy[i] = d.vy ?? 0;
    }
    return b;
  }

  writeVelocities(): void {
    const { nodes, bodies: b } = this;
    for (let i = 0; i < b.n; i++) {
      nodes[i].vx = b.vx[i];
      nodes[i].vy = b.vy[i];
    }
  }
}

export interface ManyBodyForce<N extends SimulationNodeDatum> extends Force<N, never> {
  strength(s: number): this;
  distanceMax(d: number): this;
  theta(t: number): this;
}

/** The repulsion as a force of the layout library's simulation. */
export function manyBody<N extends SimulationNodeDatum>(): ManyBodyForce<N> {
  const mirror = new Mirror<N>();
  const repulsion = new Repulsion();
  const force = ((alpha: number) => {
    repulsion.apply(mirror.read(), alpha, mirror.random);
    mirror.writeVelocities();
  }) as ManyBodyForce<N>;
  force.initialize = (all: N[], random: Random) => mirror.initialize(all, random);
  force.strength = (s: number) => ((repulsion.strength = +s), force);
  force.distanceMax = (d: number) => ((repulsion.distanceMax2 = d * d), force);
  force.theta = (t: number) => ((repulsion.theta2 = t * t), force);
  return force;
}

export interface CollideForce<N extends SimulationNodeDatum> extends Force<N, never> {
  iterations(k: number): this;
}

/** The collision as a force of the layout library's simulation; a node's radius from `radius`. */
export function collide<N extends SimulationNodeDatum>(radius: (n: N) => number): CollideForce<N> {
  const mirror = new Mirror<N>();
  const collision = new Collision();
  const force = ((_alpha: number) => {
    if (!mirror.nodes.length) return;
    collision.apply(mirror.read(), mirror.random);
    mirror.writeVelocities();
  }) as CollideForce<N>;
  force.initialize = (all: N[], random: Random) => {
    mirror.initialize(all, random);
    collision.setRadii(all.map(radius));
  };
  force.iterations = (k: number) => ((collision.iterations = +k), force);
  return force;
}
