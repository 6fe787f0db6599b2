import { describe, expect, it } from "vitest";
import { groundOf, isDark, orbAt, parkMiller, phaseDelay, scatter, twinkleLit, twinklePhase } from "../../src/backdrop/sky";

describe("ground of an hour", () => {
  it("follows the table for every hour", () => {
    const grounds = Array.from({ length: 24 }, (_, h) => groundOf(h));
    expect(grounds).toEqual([
      ...Array(5).fill("night"),
      ...Array(3).fill("dawn"),
      ...Array(4).fill("morning"),
      ...Array(4).fill("afternoon"),
      ...Array(3).fill("sunset"),
      ...Array(2).fill("dusk"),
      ...Array(3).fill("night"),
    ]);
    expect(grounds.filter((g) => isDark(g))).toHaveLength(10);
  });
});

describe("sun arc", () => {
  it.each([
    [6, 13, 290],
    [12, 50, 75],
    [0, 50, 75],
    [18, 87, 290],
    [19, 19.17, 224.31],
    [5, 80.83, 224.31],
  ])("at %i the orb stands at (%f%%, %fpx)", (hour, x, y) => {
    const p = orbAt(hour);
    expect(p.x).toBeCloseTo(x, 2);
    expect(p.y).toBeCloseTo(y, 2);
  });
});

describe("seeded scatter", () => {
  it("is the minimal standard generator from seed 7", () => {
    const r = parkMiller();
    expect(r()).toBeCloseTo(117649 / 2147483647, 15);
    expect(r()).toBeCloseTo(1977326743 / 2147483647, 15);
  });

  it("draws the same sky every time, in the fixed order", () => {
    const s = scatter();
    expect(scatter()).toEqual(s);
    expect([s.stars.length, s.clouds.length, s.drops.length, s.flakes.length, s.streaks.length]).toEqual([70, 5, 56, 44, 9]);
    // Values drawn independently from the generator's definition.
    expect(s.stars[0]).toEqual({ left: 0, top: 84.7, size: 0.9, delay: -0.8 });
    expect(s.stars[1]).toEqual({ left: 72.9, top: 49, size: 1, delay: -2.86 });
    expect(s.clouds[0]).toEqual({ width: 455, height: 95, left: 17, top: 30, duration: 147, delay: -66 });
    expect(s.clouds[4]).toEqual({ width: 470, height: 103, left: 37, top: 11, duration: 162, delay: -74 });
    expect(s.drops[0]).toEqual({ left: 33.8, duration: 1.38, delay: -1.4 });
    expect(s.flakes[0]).toEqual({ size: 2.5, left: 85.3, duration: 13.1, delay: -7.3, sway: 3 });
    expect(s.streaks[8]).toEqual({ left: 24, top: 16, width: 225, duration: 6, delay: -4.6 });
  });
});

describe("twinkle phases", () => {
  it.each([
    [10, 0, 0],
    [10, -1.8, 0],
    [10, -2, 1],
    [45.9, -3.79, 1],
    [46, -3.8, 2],
    [91, -0.5, 2],
    [60, -2.9, 3],
  ])("a star at %f%% from the top delayed %f s twinkles with group %i", (top, delay, phase) => {
    expect(twinklePhase({ top, delay })).toBe(phase);
  });

  it("gives the halves of the sky steps 1.9 s apart, and each half two groups a twinkle apart", () => {
    expect([0, 1, 2, 3].map(phaseDelay)).toEqual([0, -3.8, -1.9, -5.7]);
    const counts = [0, 0, 0, 0];
    for (const s of scatter().stars) counts[twinklePhase(s)]++;
    expect(counts.reduce((a, b) => a + b)).toBe(70);
    expect(Math.min(...counts)).toBeGreaterThan(0);
  });

  // Bright from a quarter to three quarters of the 7.6 s there and back,
  // shifted by the group's delay; steps 1.9 s apart.
  it.each([
    [0, [false, true, true, false, false, true]],
    [1, [true, false, false, true, true, false]],
    [2, [true, true, false, false, true, true]],
    [3, [false, false, true, true, false, false]],
  ])("group %i is bright at steps 0 to 5 as %j", (phase, lit) => {
    expect(lit.map((_, step) => twinkleLit(phase, step))).toEqual(lit);
  });

  it("changes one half of the sky at each step, its two groups always opposite", () => {
    for (let step = 0; step < 8; step++) {
      const now = [0, 1, 2, 3].map((p) => twinkleLit(p, step));
      const next = [0, 1, 2, 3].map((p) => twinkleLit(p, step + 1));
      expect(now[0]).not.toBe(now[1]);
      expect(now[2]).not.toBe(now[3]);
      const changed = [0, 1, 2, 3].filter((p) => now[p] !== next[p]);
      expect(changed).toEqual(step % 2 === 0 ? [0, 1] : [2, 3]);
    }
  });
});
