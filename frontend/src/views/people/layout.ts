// The orbit's forces and their settings, and the loop that settles the
// orbit in one go where the system asks for reduced motion. The live orbit
// runs these forces in the layout library's simulation (it animates, and a
// drag wakes it); `settle` runs the same simulation over flat arrays, with
// the library's arithmetic in the library's order (the same random source,
// the same forces one after another, the same velocity decay), so it comes
// to the very layout the library's simulation reaches in as many ticks,
// without an object or a callback per node and tick.
import { Collision, jiggle, Repulsion, type Bodies, type Random } from "./forces";

/** The orbit's forces: links, repulsion, the pull to each ring, collision, and how fast the heat goes. */
export const ORBIT_FORCES = {
  linkDistance: 60,
  linkStrength: 0.12,
  charge: -70,
  chargeReach: 220,
  /**
   * The many-body force's Barnes–Hut threshold, coarser than the library's 0.9:
   * the repulsion is the larger part of a tick's cost at a thousand people, and
   * in a repulsion that acts no further than 220 px the coarser sums do not
   * show.
   */
  theta: 1.5,
  radial: 0.9,
  /** Collision radius = dot radius + this. */
  collidePad: 3,
  collideIterations: 2,
  alphaDecay: 0.045,
} as const;

/** Ticks run at once where the system asks for reduced motion. */
export const SETTLE_TICKS = 220;

/** What a settled layout starts from: each body's place, speed, ring and size, and the links by body index. */
export interface LayoutInput {
  x: Float64Array;
  y: Float64Array;
  /** NaN where the body has not moved yet (it starts at rest). */
  vx: Float64Array;
  vy: Float64Array;
  /** A pinned body's place, NaN where it is free. */
  fx: Float64Array;
  fy: Float64Array;
  /** The radius of the body's ring, and its dot's radius. */
  ring: Float64Array;
  dot: Float64Array;
  /** Link k joins bodies source[k] and target[k]. */
  source: Int32Array;
  target: Int32Array;
  cx: number;
  cy: number;
  ticks: number;
}

export interface Layout {
  x: Float64Array;
  y: Float64Array;
  vx: Float64Array;
  vy: Float64Array;
  /** The simulation's heat after the ticks. */
  alpha: number;
}

/** The layout library's random source: a linear congruential generator from 1. */
function lcg(): Random {
  let s = 1;
  return () => (s = (1664525 * s + 1013904223) % 4294967296) / 4294967296;
}

/** The library's own velocity decay, which the orbit keeps. */
const VELOCITY_DECAY = 0.6;

/**
 * Runs the orbit's simulation for input.ticks ticks from the input's places
 * and returns where it leaves every body. The forces act in the order the
 * live orbit adds them: links, repulsion, the pull to the rings, collision.
 */
export function settle(input: LayoutInput): Layout {
  const { x, y, fx, fy, ring, source, target, cx, cy, ticks } = input;
  const n = x.length;
  const m = source.length;
  const random = lcg();
  const F = ORBIT_FORCES;
  const vx = new Float64Array(n);
  const vy = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    if (!Number.isNaN(fx[i])) x[i] = fx[i];
    if (!Number.isNaN(fy[i])) y[i] = fy[i];
    const rest = Number.isNaN(input.vx[i]) || Number.isNaN(input.vy[i]);
    vx[i] = rest ? 0 : input.vx[i];
    vy[i] = rest ? 0 : input.vy[i];
  }
  const bodies: Bodies = { n, x, y, vx, vy };

  // A link pulls its ends to its length, the end with fewer links moving more.
  const links = new Float64Array(n);
  for (let k = 0; k < m; k++) {
    links[source[k]]++;
    links[target[k]]++;
  }
  const bias = new Float64Array(m);
  for (let k = 0; k < m; k++) bias[k] = links[source[k]] / (links[source[k]] + links[target[k]]);

  const repulsion = new Repulsion();
  repulsion.strength = F.charge;
  repulsion.distanceMax2 = F.chargeReach * F.chargeReach;
  repulsion.theta2 = F.theta * F.theta;
  const collision = new Collision();
  collision.iterations = F.collideIterations;
  collision.setRadii(input.dot.map((r) => r + F.collidePad));

  let alpha = 1;
  for (let t = 0; t < ticks; t++) {
    alpha += (0 - alpha) * F.alphaDecay;

    for (let k = 0; k < m; k++) {
      const s = source[k];
      const d = target[k];
      let lx = x[d] + vx[d] - x[s] - vx[s] || jiggle(random);
      let ly = y[d] + vy[d] - y[s] - vy[s] || jiggle(random);
      let l = Math.sqrt(lx * lx + ly * ly);
      l = ((l - F.linkDistance) / l) * alpha * F.linkStrength;
      lx *= l;
      ly *= l;
      let b = bias[k];
      vx[d] -= lx * b;
      vy[d] -= ly * b;
      b = 1 - b;
      vx[s] += lx * b;
      vy[s] += ly * b;
    }

    repulsion.apply(bodies, alpha, random);

    for (let i = 0; i < n; i++) {
      const dx = x[i] - cx || 1e-6;
      const dy = y[i] - cy || 1e-6;
      const r = Math.sqrt(dx * dx + dy * dy);
      const k = ((ring[i] - r) * F.radial * alpha) / r;
      vx[i] += dx * k;
      vy[i] += dy * k;
    }

    collision.apply(bodies, random);

    for (let i = 0; i < n; i++) {
      if (Number.isNaN(fx[i])) x[i] += vx[i] *= VELOCITY_DECAY;
      else (x[i] = fx[i]), (vx[i] = 0);
      if (Number.isNaN(fy[i])) y[i] += vy[i] *= VELOCITY_DECAY;
      else (y[i] = fy[i]), (vy[i] = 0);
    }
  }
  return { x, y, vx, vy, alpha };
}
