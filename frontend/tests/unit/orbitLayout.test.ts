// The reduced-motion orbit's settling loop against the live orbit's
// simulation (the layout library's, with the orbit's forces): from the same
// start, the same number of ticks must leave every person in the same place.
// And the compiled loop against the script one: the very same doubles.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import type { SimulationLinkDatum } from "d3-force";
import { compiledSettle, type Settle } from "../../src/views/people/compiledSettle";
import { settle, SETTLE_TICKS, type Layout, type LayoutInput } from "../../src/views/people/layout";
import { companyLinks, dotRadius, drawnLinks, shownContacts, targetRadius, toContact } from "../../src/views/people/people";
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

/**
 * The orbit the page lays out for a book of 1,000 contacts (857 people shown,
 * linked by company), in the page's first drawing of 640 by 520 px, each
 * newcomer on its ring by the golden angle.
 */
function pageOrbit(): LayoutInput {
  const now = new Date("2026-03-01T12:00:00Z");
  const strengths = ["strong", "medium", "weak", "new", "automated", "strong", "medium"];
  const book = Array.from({ length: 1000 }, (_, i) =>
    toContact(
      {
        id: `c${i}`,
        name: `Person ${i} Surname${i % 97}`,
        company: `Company ${i % 180}`,
        relationship_strength: strengths[i % strengths.length],
        last_interaction_at: new Date(now.getTime() - ((i * 13) % 120) * 86_400_000).toISOString(),
        email_count: i % 5 ? (i * 7) % 300 : null,
      },
      now,
    ),
  );
  const shown = shownContacts(book, { automated: false, band: "all", search: "" });
  const [cx, cy, unit] = [320, 260, 234];
  const golden = Math.PI * (3 - Math.sqrt(5));
  const nodes: Body[] = shown.map((c, i) => {
    const target = targetRadius(c, unit);
    return { id: c.id, target, r: dotRadius(c), x: cx + target * Math.cos(i * golden), y: cy + target * Math.sin(i * golden) };
  });
  const input = asInput({ nodes, links: drawnLinks(companyLinks(book), shown) }, SETTLE_TICKS);
  expect(input.x.length).toBe(857);
  return input;
}

/** Unplaced people (no place at all, or half of one) and people far outside the drawing. */
function strays(): LayoutInput {
  const input = asInput(orbit(4, 120, true), 60);
  input.x[10] = NaN;
  input.y[10] = NaN;
  input.y[11] = NaN;
  input.vx[12] = NaN;
  input.x[13] = 1e7;
  input.y[14] = -3e9;
  input.x[17] = 1e12;
  input.x[15] = input.x[16];
  input.y[15] = input.y[16];
  return input;
}

const bits = (a: Float64Array) => Array.from(new BigUint64Array(a.buffer, a.byteOffset, a.length));

describe("the compiled settling loop", () => {
  let compiled: Settle;
  beforeAll(async () => {
    compiled = await compiledSettle(new WebAssembly.Module(readFileSync(join(__dirname, "../../wasm/settle.wasm"))));
  });

  it.each([
    ["a crowd at rest", () => asInput(orbit(1, 300, false), SETTLE_TICKS)],
    ["a pinned, a moving and two coincident linked people", () => asInput(orbit(2, 300, true), SETTLE_TICKS)],
    ["unplaced and far-away people", strays],
    ["the page's orbit of 857 people", pageOrbit],
    ["nobody", () => asInput({ nodes: [], links: [] }, SETTLE_TICKS)],
    ["no ticks", () => asInput(orbit(5, 30, true), 0)],
  ])("comes to the script loop's layout bit for bit: %s", (_, make) => {
    const input = make();
    const before = [input.x, input.y, input.vx, input.vy].map(bits);
    const ours: Layout = compiled(input);
    expect([input.x, input.y, input.vx, input.vy].map(bits)).toEqual(before);
    const theirs = settle(input);
    for (const k of ["x", "y", "vx", "vy"] as const) expect(bits(ours[k])).toEqual(bits(theirs[k]));
    expect(ours.alpha).toBe(theirs.alpha);
  });

  it("gives the same layout again after a larger one", () => {
    const small = asInput(orbit(6, 50, true), 40);
    const first = compiled(small);
    compiled(pageOrbit());
    const again = compiled(small);
    for (const k of ["x", "y", "vx", "vy"] as const) expect(bits(again[k])).toEqual(bits(first[k]));
  });
});
