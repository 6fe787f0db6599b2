// The pure rules behind the time-of-day backdrop: which ground an hour has,
// where the orb stands, and the seeded layout of the particles.

export type Ground = "dawn" | "morning" | "afternoon" | "sunset" | "dusk" | "night";
export type Weather = "clear" | "clouds" | "rain" | "storm" | "snow" | "wind";
export type Mood = "violet" | "coral" | "green" | "turq" | "red";

export const GROUNDS: readonly Ground[] = ["dawn", "morning", "afternoon", "sunset", "dusk", "night"];
export const WEATHERS: readonly Weather[] = ["clear", "clouds", "rain", "storm", "snow", "wind"];
export const MOODS: readonly Mood[] = ["violet", "coral", "green", "turq", "red"];

/** The ground of a local hour, 0 to 23. */
export function groundOf(hour: number): Ground {
  if (hour < 5) return "night";
  if (hour < 8) return "dawn";
  if (hour < 12) return "morning";
  if (hour < 16) return "afternoon";
  if (hour < 19) return "sunset";
  if (hour < 21) return "dusk";
  return "night";
}

export function isDark(ground: Ground): boolean {
  return ground === "dusk" || ground === "night";
}

export interface OrbPoint {
  /** Percent of the backdrop's width. */
  x: number;
  /** Pixels from the backdrop's top. */
  y: number;
}

/**
 * The orb's place for an hour: one quadratic arc per half day, from
 * (13%, 290px) over the control point (50%, -140px) to (87%, 290px). The sun
 * rides it from 6 to 18, the moon from 18 to 6.
 */
export function orbAt(hour: number): OrbPoint {
  let t: number;
  if (hour >= 6 && hour <= 18) t = (hour - 6) / 12;
  else if (hour > 18) t = (hour - 18) / 12;
  else t = (hour + 6) / 12;
  const u = 1 - t;
  return {
    x: u * u * 13 + 2 * u * t * 50 + t * t * 87,
    y: u * u * 290 + 2 * u * t * -140 + t * t * 290,
  };
}

/** Park-Miller minimal standard generator; the same seed gives the same sky. */
export function parkMiller(seed = 7): () => number {
  let state = seed;
  return () => {
    state = (state * 16807) % 2147483647;
    return state / 2147483647;
  };
}

const round = (v: number, decimals: number) => {
  const f = 10 ** decimals;
  return Math.round(v * f) / f;
};

export interface Star { left: number; top: number; size: number; delay: number }
export interface Cloud { width: number; height: number; left: number; top: number; duration: number; delay: number }
export interface Drop { left: number; duration: number; delay: number }
export interface Flake { size: number; left: number; duration: number; delay: number; sway: number }
export interface Streak { left: number; top: number; width: number; duration: number; delay: number }

export interface Scatter {
  stars: Star[];
  clouds: Cloud[];
  drops: Drop[];
  flakes: Flake[];
  streaks: Streak[];
}

/**
 * Draws the whole layout once, in a fixed order: 70 stars, 5 clouds, 56
 * drops, 44 flakes, 9 streaks, each element's values in the order listed.
 * Delays are negative so every animation starts part-way through.
 */
export function scatter(seed = 7): Scatter {
  const r = parkMiller(seed);
  const stars = Array.from({ length: 70 }, () => ({
    left: round(r() * 100, 1),
    top: round(r() * 92, 1),
    size: round(0.6 + r() * 1.2, 1),
    delay: -round(r() * 3.8, 2),
  }));
  const clouds = Array.from({ length: 5 }, () => ({
    width: Math.trunc(320 + r() * 380),
    height: Math.trunc(90 + r() * 70),
    left: Math.round(r() * 80 - 10),
    top: Math.round(4 + r() * 30),
    duration: Math.round(90 + r() * 80),
    delay: -Math.round(r() * 90),
  }));
  const drops = Array.from({ length: 56 }, () => ({
    left: round(r() * 100, 1),
    duration: round(0.9 + r() * 0.7, 2),
    delay: -round(r() * 1.6, 2),
  }));
  const flakes = Array.from({ length: 44 }, () => ({
    size: round(1.4 + r() * 1.8, 1),
    left: round(r() * 100, 1),
    duration: round(7 + r() * 7, 1),
    delay: -round(r() * 9, 1),
    sway: round(2.5 + r() * 2.5, 1),
  }));
  const streaks = Array.from({ length: 9 }, () => ({
    left: Math.round(r() * 60 - 30),
    top: Math.round(r() * 90),
    width: Math.trunc(120 + r() * 220),
    duration: round(4.5 + r() * 3.5, 1),
    delay: -round(r() * 6, 1),
  }));
  return { stars, clouds, drops, flakes, streaks };
}

/** One twinkle (one way) lasts this long. */
export const TWINKLE_S = 3.8;
/** Brightness steps of a twinkle: dim, then bright from halfway. */
export const TWINKLE_STEPS = 2;
/** The twinkle's groups: two halves of the sky, two phases in each. */
export const TWINKLE_PHASES = 4;
/** The stars lie between 0 and 92% from the top; the halves part at 46%. */
const HALF_SKY = 46;

/**
 * Which group a star twinkles with. In a window drawn in software, each
 * instant at which some stars change repaints the whole rectangle around
 * them, so the stars change at few instants and each half of the sky at its
 * own: the upper half's steps fall on the odd multiples of 1.9 s, the lower
 * half's on the even ones, and each repaints half the sky. In its half a
 * star runs with the twinkle or a whole twinkle on (bright while the other
 * is dim), whichever is nearer to where its scatter delay starts it.
 */
export function twinklePhase(star: { top: number; delay: number }): number {
  const start = ((-star.delay % TWINKLE_S) + TWINKLE_S) % TWINKLE_S;
  const against = start < TWINKLE_S / 2 ? 0 : 1;
  const lower = star.top < HALF_SKY ? 0 : 1;
  return lower * 2 + against;
}

/** The animation delay of a group, in seconds (0 or negative). */
export function phaseDelay(phase: number): number {
  const against = phase % 2;
  const lower = Math.floor(phase / 2);
  const delay = against * TWINKLE_S + (lower * TWINKLE_S) / TWINKLE_STEPS;
  return delay === 0 ? 0 : -round(delay, 3);
}

/** The time between two steps of the sky: each half steps every other one. */
export const TWINKLE_STEP_MS = (TWINKLE_S * 1000) / TWINKLE_STEPS;

/**
 * Whether a group is bright at a step of the sky (0 when the sky starts
 * twinkling, one every TWINKLE_STEP_MS): the same as a two-step twinkle of
 * TWINKLE_S each way, there and back, started phaseDelay(phase) early.
 */
export function twinkleLit(phase: number, step: number): boolean {
  const at = (((step - phaseDelay(phase) / (TWINKLE_S / TWINKLE_STEPS)) % 4) + 4) % 4;
  return Math.round(at) === 1 || Math.round(at) === 2;
}
