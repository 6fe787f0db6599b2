// The orbit's flat-array repulsion and collision against the layout
// library's own forces: on the same crowd they must push every node the same
// way, alone and inside a running simulation.
import { describe, expect, it } from "vitest";
import {
  forceCollide,
  forceManyBody,
  forceRadial,
  forceSimulation,
  type Force,
  type SimulationNodeDatum,
} from "d3-force";
import { collide, manyBody } from "../../src/views/people/forces";

interface Dot extends SimulationNodeDatum {
  r: number;
}

/**
 * A seeded crowd round a centre: most on a ring, every fifth in a clump at
 * the middle, and a straggler far away. `dense` packs the ring and adds two
 * coincident pairs (for the repulsion; the collision is compared where no
 * push carries a dot out of reach of a neighbour it overlaps, since there the
 * library's quadtree, built before the pass, can miss that pair).
 */
function crowd(seed: number, n: number, dense: boolean): Dot[] {
  let s = seed;
  const rand = () => (s = (s * 1664525 + 1013904223) % 4294967296) / 4294967296;
  const dots: Dot[] = [];
  for (let i = 0; i < n; i++) {
    const a = rand() * 2 * Math.PI;
    const d = i % 5 === 0 ? rand() * (dense ? 12 : 160) : 60 + rand() * (dense ? 90 : 600);
    dots.push({ x: 320 + d * Math.cos(a), y: 260 + d * Math.sin(a), vx: rand() - 0.5, vy: rand() - 0.5, r: 7 + rand() * 14 });
  }
  if (dense) {
    dots[7] = { ...dots[3] };
    dots[11] = { ...dots[3] };
    dots[12] = { ...dots[20], vx: 0, vy: 0 };
  }
  dots.push({ x: 5000, y: -3000, vx: 0, vy: 0, r: 9 });
  return dots.map((d, index) => ({ ...d, index }));
}

const copy = (dots: Dot[]) => dots.map((d) => ({ ...d }));

function expectSame(a: Dot[], b: Dot[], tolerance: number) {
  let worst = 0;
  a.forEach((d, i) => {
    for (const k of ["x", "y", "vx", "vy"] as const) worst = Math.max(worst, Math.abs((d[k] as number) - (b[i][k] as number)));
  });
  expect(worst).toBeLessThan(tolerance);
}

function once(force: Force<Dot, never>, dots: Dot[], alpha: number) {
  let s = 1;
  force.initialize?.(dots, () => ((s = (1664525 * s + 1013904223) % 4294967296) / 4294967296));
  force(alpha);
  return dots;
}

describe("orbit forces", () => {
  it.each([
    { theta: 0.9, distanceMax: 220 },
    { theta: 1.5, distanceMax: 220 },
    { theta: 1.5, distanceMax: Infinity },
    { theta: 0.5, distanceMax: 40 },
  ])("repulsion pushes as the library's many-body force (theta $theta, reach $distanceMax)", ({ theta, distanceMax }) => {
    for (const seed of [1, 2, 3]) {
      const dots = crowd(seed, 400, true);
      const ours = once(manyBody<Dot>().strength(-70).distanceMax(distanceMax).theta(theta), copy(dots), 0.8);
      const theirs = once(forceManyBody<Dot>().strength(-70).distanceMax(distanceMax).theta(theta), copy(dots), 0.8);
      expectSame(ours, theirs, 1e-9);
    }
  });

  it.each([1, 2, 3])("collision separates as the library's collision force (%i passes)", (passes) => {
    for (const seed of [4, 5, 6]) {
      const dots = crowd(seed, 60, false);
      const ours = once(collide<Dot>((d) => d.r + 3).iterations(passes), copy(dots), 1);
      const theirs = once(forceCollide<Dot>((d) => d.r + 3).iterations(passes), copy(dots), 1);
      expectSame(ours, theirs, 1e-9);
    }
  });

  it("collision parts two dots that sit on one spot", () => {
    const dots = once(collide<Dot>((d) => d.r).iterations(1), [{ x: 10, y: 10, vx: 0, vy: 0, r: 5, index: 0 }, { x: 10, y: 10, vx: 0, vy: 0, r: 5, index: 1 }], 1);
    const apart = Math.hypot(dots[0].x! + dots[0].vx! - dots[1].x! - dots[1].vx!, dots[0].y! + dots[0].vy! - dots[1].y! - dots[1].vy!);
    expect(apart).toBeCloseTo(10, 6);
  });

  it("an orbit laid out with them comes to the same picture as with the library's forces", () => {
    // Rings of three strengths round a centre, crowded as a big contact book is.
    const layout = (charge: Force<Dot, never>, apart: Force<Dot, never>) => {
      const dots = crowd(9, 250, true).map((d) => ({ ...d, vx: 0, vy: 0 }));
      const ring = (d: Dot) => 60 + (d.index! % 3) * 80;
      const s = forceSimulation(dots)
        .force("charge", charge)
        .force("radial", forceRadial<Dot>(ring, 320, 260).strength(0.9))
        .force("collide", apart)
        .alphaDecay(0.045)
        .stop();
      for (let i = 0; i < 220; i++) s.tick();
      let off = 0;
      let overlap = 0;
      for (const [i, a] of dots.entries()) {
        off += Math.abs(Math.hypot(a.x! - 320, a.y! - 260) - ring(a));
        for (const b of dots.slice(i + 1)) overlap += Math.max(0, a.r + b.r + 6 - Math.hypot(a.x! - b.x!, a.y! - b.y!));
      }
      return { off: off / dots.length, overlap: overlap / dots.length };
    };
    const ours = layout(manyBody<Dot>().strength(-70).distanceMax(220).theta(1.5), collide<Dot>((d) => d.r + 3).iterations(2));
    const theirs = layout(forceManyBody<Dot>().strength(-70).distanceMax(220).theta(1.5), forceCollide<Dot>((d) => d.r + 3).iterations(2));
    expect(Math.abs(ours.off - theirs.off)).toBeLessThan(0.1 * theirs.off + 1);
    expect(Math.abs(ours.overlap - theirs.overlap)).toBeLessThan(0.1 * theirs.overlap + 0.5);
  });
});
