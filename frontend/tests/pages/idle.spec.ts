// The window at rest: at 23:00 (stars and meteors), with the page's clock
// stepped by hand so that no meteor comes, the stars twinkle on the page's
// timer, but the page must not paint on every frame; with reduced motion
// nothing moves.
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { LOCAL_ONLY } from "./sessions";

const AT_23 = new Date(Date.UTC(2025, 0, 15, 23, 0, 0));
const STILL_MS = 10_000;

interface Tally {
  frames: number;
  paints: number;
}

/**
 * Frames the compositor began and paints the page made over `ms` of real
 * time, while `meanwhile` runs.
 */
async function tally(page: Page, ms: number, meanwhile: () => Promise<void> = async () => {}): Promise<Tally> {
  const cdp = await page.context().newCDPSession(page);
  const names: string[] = [];
  cdp.on("Tracing.dataCollected", (d) => {
    for (const e of d.value as { name?: string }[]) if (e.name) names.push(e.name);
  });
  const complete = new Promise((done) => cdp.once("Tracing.tracingComplete", done));
  await cdp.send("Tracing.start", {
    categories: "devtools.timeline,disabled-by-default-devtools.timeline.frame",
    transferMode: "ReportEvents",
  });
  await Promise.all([page.waitForTimeout(ms), meanwhile()]);
  await cdp.send("Tracing.end");
  await complete;
  await cdp.detach();
  return {
    frames: names.filter((n) => n === "BeginFrame").length,
    paints: names.filter((n) => n === "Paint").length,
  };
}

/** Opens the app at 23:00 and holds its clock still: no meteor can come. */
async function openStill(page: Page, app: { url: string }) {
  // Paused from the start, the page's timers run only when the test steps
  // the clock; with the random source high, the first meteor waits 10.9 s.
  await page.addInitScript(() => {
    Math.random = () => 0.99;
  });
  await page.clock.install({ time: AT_23 });
  await page.clock.pauseAt(new Date(AT_23.getTime() + 500));
  await page.goto(app.url);
  await expect(page.locator("html")).toHaveAttribute("data-ground", "night");
  await page.evaluate(() => document.fonts.ready);
  // Let the first frames (fonts, the frame's first reads) settle.
  await page.waitForTimeout(1_000);
}

test("at night between meteors the twinkling stars do not repaint the page every frame", async ({ page, app, shell }) => {
  shell.on("session", LOCAL_ONLY);
  await openStill(page, app);
  // Which groups of stars are bright, by their order in the sky.
  const lit = () => page.locator(".stars .twinkle").evaluateAll((groups) => groups.map((g) => g.classList.contains("lit")));
  await expect(page.locator(".stars.twinkling")).toHaveCount(1);
  const seen = [await lit()];
  // Five steps of the twinkle, each 1.9 s of the page's clock, as much of
  // real time apart; no meteor comes before 10.9 s.
  const { frames, paints } = await tally(page, STILL_MS, async () => {
    for (let step = 0; step < 5; step++) {
      await page.clock.runFor(1_900);
      seen.push(await lit());
      await page.waitForTimeout(1_900);
    }
  });
  await expect(page.locator(".meteor")).toHaveCount(0);
  // Each step flips the two groups of one half of the sky, the halves in turn.
  for (let step = 1; step < seen.length; step++) {
    const flipped = seen[step].map((on, g) => (on !== seen[step - 1][g] ? g : -1)).filter((g) => g >= 0);
    expect(flipped.length, `step ${step}: ${JSON.stringify(seen)}`).toBe(2);
    expect(Math.floor(flipped[0] / 2)).toBe(Math.floor(flipped[1] / 2));
  }
  expect(frames, "frames were counted").toBeGreaterThan(0);
  // The twinkle's steps come about every two seconds; a paint per frame
  // would be about sixty a second.
  expect(paints, `${paints} paints in ${frames} frames`).toBeLessThan(Math.max(frames / 4, 1));
  expect(paints).toBeLessThanOrEqual((STILL_MS / 1000) * 6);
});

test.describe("with reduced motion", () => {
  test.use({ reducedMotion: "reduce" });

  test("nothing in the sky moves and the page does not paint", async ({ page, app, shell }) => {
    shell.on("session", LOCAL_ONLY);
    await openStill(page, app);
    expect(await page.evaluate(() => document.getAnimations().length)).toBe(0);
    await page.clock.runFor(4_000);
    await expect(page.locator(".stars .lit")).toHaveCount(0);
    const { paints } = await tally(page, STILL_MS / 2);
    expect(paints).toBeLessThanOrEqual(2);
  });
});
