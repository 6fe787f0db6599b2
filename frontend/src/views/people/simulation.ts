// The live orbit's simulation: the layout library's, with the orbit's
// forces and settings (./layout) and this page's flat repulsion and
// collision (./forces). It animates the orbit and wakes for a drag; the
// reduced-motion orbit is settled by ./layout's loop, which reaches the
// layout this simulation reaches in as many ticks.
import { forceLink, forceRadial, forceSimulation, type SimulationLinkDatum, type SimulationNodeDatum } from "d3-force";
import { collide, manyBody } from "./forces";
import { ORBIT_FORCES as F } from "./layout";

export interface Body extends SimulationNodeDatum {
  id: string;
  /** The radius of the body's ring, and its dot's radius. */
  target: number;
  r: number;
}

export function orbitSimulation<N extends Body, L extends SimulationLinkDatum<N>>(nodes: N[], links: L[], cx: number, cy: number) {
  return forceSimulation<N, L>(nodes)
    .force(
      "link",
      forceLink<N, L>(links)
        .id((d) => d.id)
        .distance(F.linkDistance)
        .strength(F.linkStrength),
    )
    .force("charge", manyBody<N>().strength(F.charge).distanceMax(F.chargeReach).theta(F.theta))
    .force("radial", forceRadial<N>((d) => d.target, cx, cy).strength(F.radial))
    .force("collide", collide<N>((d) => d.r + F.collidePad).iterations(F.collideIterations))
    .alphaDecay(F.alphaDecay);
}
