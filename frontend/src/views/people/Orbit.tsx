// The orbit: the shown people as a force-directed picture around the
// founder. Distance from the centre says how strong a relationship is, an
// outward drift how long it has been quiet. React draws the elements; the
// simulation moves them by writing their positions straight into the
// drawing, so a tick costs no render. Each tick draws while the display
// keeps up; where painting overruns its frame (many people, a busy machine)
// a frame runs more ticks before it draws, so the picture comes to rest in
// about the time the ticks take rather than one slow paint per tick. Where
// the system asks for reduced motion the orbit is laid out in one go, on a
// worker thread for a crowd (./settler): the people are drawn hidden while
// it runs and shown once, where the layout leaves them.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { drag } from "d3-drag";
import type { forceLink, Simulation, SimulationLinkDatum } from "d3-force";
import { select } from "d3-selection";
import { zoom, zoomIdentity, type ZoomBehavior, type ZoomTransform } from "d3-zoom";
import { cls } from "../../lib/classes";
import { settle, SETTLE_TICKS, type Layout, type LayoutInput } from "./layout";
import { age, dotRadius, initials, isQuiet, nodeLabel, RINGS, roleLine, targetRadius, type Contact, type Link } from "./people";
import { openSettler, type Settler } from "./settler";
import { orbitSimulation, type Body } from "./simulation";
import { PEOPLE } from "./texts";

export interface OrbitNode extends Body {
  contact: Contact;
}

type OrbitLink = SimulationLinkDatum<OrbitNode> & { key: string };

/**
 * After a paint that overran its frame (and no drag runs: the pointer must
 * not lag), the next frame adds ticks for up to twice that paint's time,
 * never more than the cap.
 */
const FRAME_MS = 17;
const FRAME_TICKS_CAP_MS = 250;
const DEFAULT_SIZE = { w: 640, h: 520 };
const GOLDEN_ANGLE = Math.PI * (3 - Math.sqrt(5));
const MIN_HEIGHT = 420;

export interface OrbitProps {
  shown: readonly Contact[];
  links: readonly Link[];
  selected: string | null;
  onSelect: (id: string) => void;
  reduced: boolean;
}

const at = (v: number | undefined) => (Number.isFinite(v) ? (v as number) : 0);
const end = (e: OrbitLink["source"]) => e as OrbitNode;
const idOf = (e: OrbitLink["source"]) => String(typeof e === "object" ? e.id : e);
const orNaN = (v: number | null | undefined) => (v == null ? NaN : v);

/** Where the simulation starts: the nodes as they stand, the links by node index. */
function layoutInput(nodes: readonly OrbitNode[], edges: readonly OrbitLink[], cx: number, cy: number): LayoutInput {
  const n = nodes.length;
  const input: LayoutInput = {
    x: new Float64Array(n),
    y: new Float64Array(n),
    vx: new Float64Array(n),
    vy: new Float64Array(n),
    fx: new Float64Array(n),
    fy: new Float64Array(n),
    ring: new Float64Array(n),
    dot: new Float64Array(n),
    source: new Int32Array(edges.length),
    target: new Int32Array(edges.length),
    cx,
    cy,
    ticks: SETTLE_TICKS,
  };
  // As the library resolves link ends: the last node of an id.
  const index = new Map<string, number>();
  nodes.forEach((d, i) => {
    index.set(d.id, i);
    input.x[i] = orNaN(d.x);
    input.y[i] = orNaN(d.y);
    input.vx[i] = orNaN(d.vx);
    input.vy[i] = orNaN(d.vy);
    input.fx[i] = orNaN(d.fx);
    input.fy[i] = orNaN(d.fy);
    input.ring[i] = d.target;
    input.dot[i] = d.r;
  });
  edges.forEach((l, k) => {
    input.source[k] = index.get(idOf(l.source)) ?? 0;
    input.target[k] = index.get(idOf(l.target)) ?? 0;
  });
  return input;
}

/** The nodes where a settled layout leaves them. */
function place(nodes: readonly OrbitNode[], layout: Layout) {
  nodes.forEach((d, i) => {
    d.x = layout.x[i];
    d.y = layout.y[i];
    d.vx = layout.vx[i];
    d.vy = layout.vy[i];
  });
}

export function Orbit({ shown, links, selected, onSelect, reduced }: OrbitProps) {
  const box = useRef<HTMLDivElement>(null);
  const svg = useRef<SVGSVGElement>(null);
  const scene = useRef<SVGGElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState(DEFAULT_SIZE);
  const [hovered, setHovered] = useState<string | null>(null);
  const hoveredRef = useRef<string | null>(null);
  hoveredRef.current = hovered;

  const store = useRef(new Map<string, OrbitNode>());
  const nodeEls = useRef(new Map<string, SVGGElement>());
  const lineEls = useRef(new Map<string, SVGLineElement>());
  const sim = useRef<Simulation<OrbitNode, OrbitLink> | null>(null);
  const zoomer = useRef<ZoomBehavior<SVGSVGElement, unknown> | null>(null);
  const transform = useRef<ZoomTransform>(zoomIdentity);
  const ticks = useRef(0);
  const drags = useRef(0);
  const settler = useRef<Settler | null>(null);

  // The worker lives while a reduced-motion orbit is on the page.
  useEffect(() => {
    if (!reduced) return;
    const s = openSettler();
    settler.current = s;
    return () => {
      s.close();
      settler.current = null;
    };
  }, [reduced]);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      if (r.width > 0) setSize({ w: r.width, h: Math.max(MIN_HEIGHT, r.height) });
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const cx = size.w / 2;
  const cy = size.h / 2;
  const unit = Math.min(size.w, size.h) / 2 - 26;

  // Node objects outlive a change of the shown set, so a person who stays
  // keeps their place and speed. A newcomer starts on its own ring, spread
  // round it by the golden angle, rather than packed in a spiral far from the
  // centre: the early ticks of a crowd that must first untangle cost several
  // times the later ones.
  const nodes = useMemo(() => {
    const next = new Map<string, OrbitNode>();
    const list = shown.map((c, i) => {
      let n = store.current.get(c.id);
      const target = targetRadius(c, unit);
      if (!n) {
        const a = i * GOLDEN_ANGLE;
        n = { id: c.id, contact: c, target, r: 0, x: cx + target * Math.cos(a), y: cy + target * Math.sin(a) };
      }
      n.contact = c;
      n.target = target;
      n.r = dotRadius(c);
      next.set(c.id, n);
      return n;
    });
    store.current = next;
    return list;
  }, [shown, unit, cx, cy]);
  const edges = useMemo<OrbitLink[]>(
    () => links.map((l) => ({ source: l.source, target: l.target, key: `${l.source}\n${l.target}` })),
    [links],
  );
  // Started as the nodes are made rather than once the page has drawn them,
  // so that the worker's ticks run while the page renders and lays out the
  // people (a render that is thrown away leaves only an answer unread).
  const settled = useMemo(() => {
    if (!reduced) return null;
    const input = layoutInput(nodes, edges, cx, cy);
    return settler.current ? settler.current.start(input) : settle(input);
  }, [reduced, nodes, edges, cx, cy]);

  const placeTip = useCallback(() => {
    const el = tip.current;
    const n = hoveredRef.current ? store.current.get(hoveredRef.current) : undefined;
    if (!el || !n) return;
    const t = transform.current;
    const [x, y] = t.apply([at(n.x), at(n.y)]);
    el.style.left = `${x}px`;
    el.style.top = `${y - (n.r + 10) * t.k}px`;
  }, []);

  const draw = useCallback(() => {
    for (const [id, el] of nodeEls.current) {
      const n = store.current.get(id);
      if (n) el.setAttribute("transform", `translate(${at(n.x)},${at(n.y)})`);
    }
    const s = sim.current;
    const linkForce = s?.force("link") as ReturnType<typeof forceLink<OrbitNode, OrbitLink>> | undefined;
    for (const l of linkForce?.links() ?? []) {
      const el = lineEls.current.get(l.key);
      if (!el) continue;
      el.setAttribute("x1", String(at(end(l.source).x)));
      el.setAttribute("y1", String(at(end(l.source).y)));
      el.setAttribute("x2", String(at(end(l.target).x)));
      el.setAttribute("y2", String(at(end(l.target).y)));
    }
    svg.current?.setAttribute("data-ticks", String(ticks.current));
    placeTip();
  }, [placeTip]);

  // Before paint, so that a reduced-motion orbit is never seen unsettled.
  useLayoutEffect(() => {
    ticks.current = 0;
    const el = svg.current;
    el?.removeAttribute("data-settled");
    el?.removeAttribute("data-placing");
    const s = orbitSimulation(nodes, edges, cx, cy);
    sim.current = s;
    let gone = false;
    const markSettled = () => el?.setAttribute("data-settled", "true");
    const arrive = (layout: Layout) => {
      place(nodes, layout);
      s.alpha(layout.alpha);
      ticks.current = SETTLE_TICKS;
      draw();
      el?.removeAttribute("data-placing");
      markSettled();
    };
    const placing = settled instanceof Promise;
    if (settled) s.stop();
    if (placing) {
      el?.setAttribute("data-placing", "true");
      void settled.then((layout) => gone || arrive(layout));
    } else if (settled) {
      arrive(settled);
    }
    // A drag wakes even a settled simulation; its ticks draw as any others.
    // The simulation's timer runs one tick per frame; after a slow paint this
    // handler adds as many as the budget holds, then draws once.
    let painted = 0;
    s.on("tick", () => {
      const start = performance.now();
      const paint = painted ? start - painted : 0;
      const slow = paint > FRAME_MS && drags.current === 0;
      const budget = slow ? Math.min(FRAME_TICKS_CAP_MS, 2 * paint) : 0;
      ticks.current++;
      while (s.alpha() >= s.alphaMin() && performance.now() - start < budget) {
        s.tick();
        ticks.current++;
      }
      draw();
      painted = performance.now();
    });
    s.on("end", () => {
      painted = 0;
      markSettled();
    });
    if (!settled) draw();
    return () => {
      gone = true;
      s.stop();
    };
  }, [nodes, edges, cx, cy, reduced, settled, draw]);

  // Pan and zoom over the whole drawing, never from a node, with Control or
  // with another button than the first; a double click does not zoom.
  useEffect(() => {
    const el = svg.current;
    if (!el) return;
    const z = zoom<SVGSVGElement, unknown>()
      .scaleExtent([0.5, 3])
      .filter((event: MouseEvent) => {
        const target = event.target as Element | null;
        return !event.ctrlKey && !event.button && !target?.closest?.(".orbit-node");
      })
      .on("zoom", (event: { transform: ZoomTransform }) => {
        transform.current = event.transform;
        scene.current?.setAttribute("transform", event.transform.toString());
        placeTip();
      });
    zoomer.current = z;
    select(el).call(z).on("dblclick.zoom", null);
    return () => {
      select(el).on(".zoom", null);
    };
  }, [placeTip]);

  // Dragging pins a node where it is, then to the pointer, and lets it go at the end.
  useEffect(() => {
    const group = scene.current;
    if (!group) return;
    const behaviour = drag<SVGGElement, OrbitNode>()
      .filter((event: MouseEvent) => !event.ctrlKey && event.button !== 2)
      .on("start", function (_event, n) {
        if (drags.current++ === 0) sim.current?.alphaTarget(0.25).restart();
        n.fx = n.x;
        n.fy = n.y;
        this.setAttribute("data-pinned", "true");
      })
      .on("drag", (event, n) => {
        n.fx = event.x;
        n.fy = event.y;
      })
      .on("end", function (_event, n) {
        if (--drags.current === 0) sim.current?.alphaTarget(0);
        n.fx = null;
        n.fy = null;
        this.removeAttribute("data-pinned");
      });
    const all = select(group)
      .selectAll<SVGGElement, OrbitNode>("g.orbit-node")
      .datum(function () {
        return store.current.get(this.dataset.id ?? "")!;
      });
    all.call(behaviour);
    return () => {
      all.on(".drag", null);
    };
  }, [nodes]);

  useLayoutEffect(placeTip, [hovered, placeTip]);

  const recentre = () => {
    const el = svg.current;
    if (el && zoomer.current) select(el).call(zoomer.current.transform, zoomIdentity);
  };

  const focused = hovered ?? selected;
  const neighbours = useMemo(() => {
    const set = new Set<string>();
    if (!focused) return set;
    for (const l of links) {
      if (l.source === focused) set.add(l.target);
      if (l.target === focused) set.add(l.source);
    }
    return set;
  }, [links, focused]);

  const keyed = (id: string) => (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onSelect(id);
    }
  };

  const hoveredNode = hovered ? store.current.get(hovered) : undefined;
  const rings = (["strong", "medium", "weak", "new"] as const).map((s) => ({ s, r: RINGS[s][1] * unit }));

  return (
    <div className="orbit-wrap">
      <div className="orbit" ref={box}>
        <svg ref={svg} role="application" aria-label={PEOPLE.orbitLabel} width={size.w} height={size.h}>
          <g ref={scene}>
            {rings.map(({ s, r }) => (
              <circle key={s} className={`orbit-ring is-${s}`} cx={cx} cy={cy} r={Math.max(0, r)} />
            ))}
            <g className="orbit-links">
              {edges.map((l) => {
                const a = store.current.get(String(typeof l.source === "object" ? l.source.id : l.source));
                const b = store.current.get(String(typeof l.target === "object" ? l.target.id : l.target));
                const lit = !!focused && (a?.id === focused || b?.id === focused);
                return (
                  <line
                    key={l.key}
                    ref={(el) => {
                      if (el) lineEls.current.set(l.key, el);
                      else lineEls.current.delete(l.key);
                    }}
                    className={cls("orbit-link", lit && "is-lit")}
                    x1={at(a?.x)}
                    y1={at(a?.y)}
                    x2={at(b?.x)}
                    y2={at(b?.y)}
                  />
                );
              })}
            </g>
            <g className="orbit-you" transform={`translate(${cx},${cy})`} aria-hidden="true">
              <circle className="orbit-you-glow" r={44} />
              <circle className="orbit-you-dot" r={15} />
              <text className="orbit-you-label" textAnchor="middle" dy="0.35em">
                {PEOPLE.you}
              </text>
            </g>
            <g className="orbit-nodes">
              {nodes.map((n) => {
                const c = n.contact;
                const quiet = isQuiet(c);
                return (
                  <g
                    key={n.id}
                    ref={(el) => {
                      if (el) nodeEls.current.set(n.id, el);
                      else nodeEls.current.delete(n.id);
                    }}
                    data-id={n.id}
                    className={cls(
                      "orbit-node",
                      `is-${c.strength}`,
                      quiet && "is-quiet",
                      (selected === n.id || hovered === n.id) && "is-active",
                      neighbours.has(n.id) && "is-linked",
                    )}
                    transform={`translate(${at(n.x)},${at(n.y)})`}
                    role="button"
                    tabIndex={0}
                    aria-label={nodeLabel(c)}
                    aria-pressed={selected === n.id}
                    onClick={() => onSelect(n.id)}
                    onKeyDown={keyed(n.id)}
                    onPointerEnter={() => setHovered(n.id)}
                    onPointerLeave={() => setHovered((h) => (h === n.id ? null : h))}
                  >
                    {quiet && <circle className="orbit-halo" r={n.r + Math.max(3, 0.3 * n.r)} />}
                    <circle className="orbit-dot" r={n.r} />
                    {n.r >= 9 && (
                      <text className="orbit-initials" textAnchor="middle" dy="0.35em">
                        {initials(c.name)}
                      </text>
                    )}
                  </g>
                );
              })}
            </g>
          </g>
        </svg>
        {hoveredNode && (
          <div className="orbit-tip" ref={tip} role="tooltip">
            <strong>{hoveredNode.contact.name}</strong>
            <span>{roleLine(hoveredNode.contact, age(hoveredNode.contact.daysAgo))}</span>
          </div>
        )}
        <button type="button" className="ghost orbit-recentre" onClick={recentre}>
          {PEOPLE.recentre}
        </button>
      </div>
      <ul className="orbit-legend">
        {PEOPLE.legend.map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
    </div>
  );
}
