// The reduced-motion orbit's settling loop against the live orbit's
// simulation (the layout library's, with the orbit's forces): from the same
// start, the same number of ticks must leave every person in the same place.
import { describe, expect, it } from "vitest";
import type { SimulationLinkDatum } from "d3-force";
import { settle, SETTLE_TICKS, type LayoutInput } from "../../src/views/people/layout";
import { orbitSimulation, type Body } from "../../src/views/people/simulation";

type Edge = SimulationLinkDatum<Body>;

interface Start {
  nodes: Body[];
  links: { source: string; target: string }[];
}

/**
 * A seeded orbit round (320, 260): people on three rings, crowded as a big
 * contact book is, with dots of every size, links inside small companies,
 * and (with `odd`) a person already moving, a pinned one, two who share a
 * spot and a link between them (both of which need the random nudge).
 */
function orbit(seed: number, n: number, odd: boolean): Start {
  let s = seed;
  const rand = () => (s = (s * 1664525 + 1013904223) % 4294967296) / 4294967296;
  const nodes: Body[] = [];
  for (let i = 0; i < n; i++) {
    const target = [60, 140, 220][i % 3] + rand() * 30;
    const a = i * 2.399963;
    nodes.push({ id: `p${i}`, target, r: 7 + rand() * 11, x: 320 + target * Math.cos(a), y: 260 + target * Math.sin(a) });
  }
  const links = [];
  for (let i = 0; i + 1 < n; i += 1 + (i % 4)) links.push({ source: `p${i}`, target: `p${i + 1}` });
  if (odd) {
    Object.assign(nodes[1], { vx: 4, vy: -2 });
    Object.assign(nodes[2], { fx: 300, fy: 250 });
    Object.assign(nodes[5], { x: nodes[4].x, y: nodes[4].y });
    links.push({ source: "p4", target: "p5" });
  }
  return { nodes, links };
}

function asInput({ nodes, links }: Start, ticks: number): LayoutInput {
  const at = new Map(nodes.map((d, i) => [d.id, i]));
  const of = (f: (d: Body) => number | null | undefined) => Float64Array.from(nodes, (d) => f(d) ?? NaN);
  return {
    x: of((d) => d.x),
    y: of((d) => d.y),
    vx: of((d) => d.vx),
    vy: of((d) => d.vy),
    fx: of((d) => d.fx),
    fy: of((d) => d.fy),
    ring: of((d) => d.target),
    dot: of((d) => d.r),
    source: Int32Array.from(links, (l) => at.get(l.source)!),
    target: Int32Array.from(links, (l) => at.get(l.target)!),
    cx: 320,
    cy: 260,
    ticks,
  };
}

describe("settling the orbit", () => {
  it.each([
    { seed: 1, n: 300, odd: false, ticks: SETTLE_TICKS },
    { seed: 2, n: 300, odd: true, ticks: SETTLE_TICKS },
    { seed: 3, n: 40, odd: true, ticks: 5 },
  ])("leaves everyone where the live simulation does (seed $seed, $n people, odd $odd, $ticks ticks)", ({ seed, n, odd, ticks }) => {
    const start = orbit(seed, n, odd);
    const input = asInput(start, ticks);
    const live = structuredClone(start);
    const sim = orbitSimulation<Body, Edge>(live.nodes, live.links as Edge[], 320, 260).stop();
    for (let i = 0; i < ticks; i++) sim.tick();

    const layout = settle(input);
    let worst = 0;
    live.nodes.forEach((d, i) => {
      worst = Math.max(worst, Math.abs(d.x! - layout.x[i]), Math.abs(d.y! - layout.y[i]));
      worst = Math.max(worst, Math.abs(d.vx! - layout.vx[i]), Math.abs(d.vy! - layout.vy[i]));
    });
    expect(worst).toBeLessThan(1e-9);
    expect(layout.alpha).toBe(sim.alpha());
    if (odd) expect([layout.x[2], layout.y[2]]).toEqual([300, 250]);
  });

  it("settles an empty orbit", () => {
    const layout = settle(asInput({ nodes: [], links: [] }, SETTLE_TICKS));
    expect(layout.x).toHaveLength(0);
  });
});
