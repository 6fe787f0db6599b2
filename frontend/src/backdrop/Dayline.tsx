// The living backdrop behind every screen. It publishes the ground, weather
// and mood on the document element (every design token follows them) and
// draws the sky: glow, orb and reflection, stars, weather, meteors and
// lightning. All motion is CSS on elements laid out once; the only script
// work is the hour check and the three timers (twinkle, meteors, lightning),
// one element or class at a time.
//
// At rest the sky must cost next to nothing, and under software rendering
// every frame the page produces costs a good part of a core: so the stars
// twinkle in two steps as four groups (by their half of the sky and the
// phase their scatter delay gives them), each half changing once every 3.8 s
// on a timer rather than as an animation updated on every frame (see
// twinklePhase and twinkleLit), the soft layers are
// gradients rather than blurs (see dayline.css), and
// while the window is hidden, or has been out of focus for a minute, every
// animation and the three timers stop.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { groundOf, isDark, orbAt, scatter, twinkleLit, twinklePhase, TWINKLE_PHASES, TWINKLE_STEP_MS, type Mood, type Weather } from "./sky";
import "./dayline.css";

export interface DaylineProps {
  /** Local hour 0 to 23; when absent the device's hour, read again every minute. */
  hour?: number;
  weather?: Weather | string;
  mood?: Mood | string;
  children?: ReactNode;
}

const HOUR_CHECK_MS = 60_000;
/** The performance mark set when the page's first frame (the sky) has been painted. */
export const FIRST_FRAME_MARK = "first-frame";
let firstFrameMarked = false;
/** How long the window may be out of focus before the sky holds still. */
export const REST_AFTER_BLUR_MS = 60_000;

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

function useLocalHour(fixed: number | undefined): number {
  const [now, setNow] = useState(() => new Date().getHours());
  useEffect(() => {
    if (fixed !== undefined) return;
    setNow(new Date().getHours());
    const timer = window.setInterval(() => setNow(new Date().getHours()), HOUR_CHECK_MS);
    return () => window.clearInterval(timer);
  }, [fixed]);
  return fixed ?? now;
}

/**
 * True while the sky should hold still: the page is hidden (the window is
 * minimised or covered), or the window has been out of focus for a minute.
 * Focus or showing again wakes it at once.
 */
function useResting(): boolean {
  const [resting, setResting] = useState(() => document.visibilityState === "hidden");
  useEffect(() => {
    let timer = 0;
    const update = () => {
      window.clearTimeout(timer);
      if (document.visibilityState === "hidden") {
        setResting(true);
      } else if (document.hasFocus()) {
        setResting(false);
      } else {
        timer = window.setTimeout(() => setResting(true), REST_AFTER_BLUR_MS);
      }
    };
    update();
    document.addEventListener("visibilitychange", update);
    window.addEventListener("focus", update);
    window.addEventListener("blur", update);
    return () => {
      window.clearTimeout(timer);
      document.removeEventListener("visibilitychange", update);
      window.removeEventListener("focus", update);
      window.removeEventListener("blur", update);
    };
  }, []);
  return resting;
}

/** How long a weather layer takes to fade in or out (dayline.css). */
const FADE_MS = 1000;

/**
 * True from a change of the weather until the layers have finished fading
 * (a little after, for a late frame), while the layer fading out keeps its
 * animations (see dayline.css).
 */
function useFading(weather: string): boolean {
  const [fading, setFading] = useState(false);
  // Set in the render that changes the weather, so that no drawing ever has
  // the new weather without it.
  const [last, setLast] = useState(weather);
  if (last !== weather) {
    setLast(weather);
    setFading(true);
  }
  useEffect(() => {
    if (!fading) return;
    const timer = window.setTimeout(() => setFading(false), FADE_MS + 200);
    return () => window.clearTimeout(timer);
  }, [fading, weather]);
  return fading;
}

type Style = CSSProperties & Record<`--${string}`, string>;

export function Dayline({ hour, weather = "clear", mood = "violet", children }: DaylineProps) {
  const h = useLocalHour(hour);
  const ground = groundOf(h);
  const dark = isDark(ground);
  const [reduced] = useState(prefersReducedMotion);
  const resting = useResting();
  const still = reduced || resting;
  const fading = useFading(weather);
  const [layout] = useState(() => scatter());
  const [phases] = useState(() => {
    const groups = Array.from({ length: TWINKLE_PHASES }, () => [] as typeof layout.stars);
    for (const s of layout.stars) groups[twinklePhase(s)].push(s);
    return groups;
  });
  const meteors = useRef<HTMLDivElement>(null);
  const groups = useRef<(HTMLDivElement | null)[]>([]);
  const twinkleStep = useRef(0);
  const flash = useRef<HTMLDivElement>(null);

  // The sky is the first thing the page draws: a task queued from the
  // animation callback of its first frame runs once that frame is painted.
  useEffect(() => {
    if (firstFrameMarked) return;
    firstFrameMarked = true;
    requestAnimationFrame(() => window.setTimeout(() => performance.mark(FIRST_FRAME_MARK)));
  }, []);

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.setAttribute("data-ground", ground);
    root.setAttribute("data-weather", weather);
    root.setAttribute("data-mood", mood);
    return () => {
      root.removeAttribute("data-ground");
      root.removeAttribute("data-weather");
      root.removeAttribute("data-mood");
    };
  }, [ground, weather, mood]);

  // The twinkle: one timer flips one half of the sky's groups at each step.
  // At rest the stars keep the brightness they have, and go on from there.
  useLayoutEffect(() => {
    if (!dark || still) return;
    const show = () => {
      groups.current.forEach((el, phase) => el?.classList.toggle("lit", twinkleLit(phase, twinkleStep.current)));
    };
    show();
    const timer = window.setInterval(() => {
      twinkleStep.current += 1;
      show();
    }, TWINKLE_STEP_MS);
    return () => window.clearInterval(timer);
  }, [dark, still]);

  // Meteors: only on the dark grounds, on the ordinary random source.
  useEffect(() => {
    const layer = meteors.current;
    if (!dark || still || !layer) return;
    let timer = 0;
    const removals = new Set<number>();
    const fire = () => {
      const m = document.createElement("i");
      m.className = "meteor";
      m.style.left = `${Math.random() * 70}%`;
      m.style.top = `${Math.random() * 45}%`;
      layer.appendChild(m);
      const removal = window.setTimeout(() => {
        removals.delete(removal);
        m.remove();
      }, 1500);
      removals.add(removal);
      timer = window.setTimeout(fire, 6000 + Math.random() * 14000);
    };
    timer = window.setTimeout(fire, 3000 + Math.random() * 8000);
    return () => {
      window.clearTimeout(timer);
      for (const r of removals) window.clearTimeout(r);
      layer.replaceChildren();
    };
  }, [dark, still]);

  // Lightning: restart the flash animation by taking the class off, forcing
  // a layout, and putting it back.
  useEffect(() => {
    const el = flash.current;
    if (weather !== "storm" || still || !el) return;
    let timer = 0;
    const strike = () => {
      el.classList.remove("on");
      void el.offsetWidth;
      el.classList.add("on");
      timer = window.setTimeout(strike, 8000 + Math.random() * 14000);
    };
    timer = window.setTimeout(strike, 2000 + Math.random() * 6000);
    return () => {
      window.clearTimeout(timer);
      el.classList.remove("on");
    };
  }, [weather, still]);

  const orb = orbAt(h);
  const skyStyle: Style = { "--ax": `${orb.x}%`, "--ay": `${orb.y + 120}px` };

  return (
    <div className={["dayline", resting && "resting", fading && "fading"].filter(Boolean).join(" ")} data-ground={ground} data-weather={weather} data-mood={mood}>
      <div className="layers" aria-hidden="true">
        <div className="sky" style={skyStyle} />
        <div className={reduced ? "stars" : "stars twinkling"}>
          {phases.map((stars, phase) => (
            <div
              key={phase}
              className="twinkle"
              ref={(el) => {
                groups.current[phase] = el;
              }}
            >
              {stars.map((s, i) => (
                <i
                  key={i}
                  style={{ left: `${s.left}%`, top: `${s.top}%`, width: `${s.size}px`, height: `${s.size}px` }}
                />
              ))}
            </div>
          ))}
        </div>
        <div className="meteors" ref={meteors} />
        <div className="clouds">
          {layout.clouds.map((c, i) => (
            <i
              key={i}
              className="cloud"
              style={{
                width: `${c.width}px`,
                height: `${c.height}px`,
                left: `${c.left}%`,
                top: `${c.top}%`,
                animationDuration: `${c.duration}s`,
                animationDelay: `${c.delay}s`,
              }}
            />
          ))}
        </div>
        <div className="gloom" />
        <div className="rain">
          {layout.drops.map((d, i) => (
            <i
              key={i}
              className="drop"
              style={{ left: `${d.left}%`, animationDuration: `${d.duration}s`, animationDelay: `${d.delay}s` }}
            />
          ))}
        </div>
        <div className="snowl">
          {layout.flakes.map((f, i) => (
            <i
              key={i}
              className="flake"
              style={{
                width: `${f.size}px`,
                height: `${f.size}px`,
                left: `${f.left}%`,
                animationDuration: `${f.duration}s, ${f.sway}s`,
                animationDelay: `${f.delay}s, ${f.delay}s`,
              }}
            />
          ))}
        </div>
        <div className="wisps">
          {layout.streaks.map((w, i) => (
            <i
              key={i}
              className="wisp"
              style={{
                left: `${w.left}%`,
                top: `${w.top}%`,
                width: `${w.width}px`,
                animationDuration: `${w.duration}s`,
                animationDelay: `${w.delay}s`,
              }}
            />
          ))}
        </div>
        <div className="flash" ref={flash} />
        <div className="orb" style={{ left: `${orb.x}%`, top: `${orb.y}px` }} />
        <div className="mirror" style={{ left: `${orb.x}%` }} />
        <div className="grain" />
      </div>
      {children}
    </div>
  );
}
