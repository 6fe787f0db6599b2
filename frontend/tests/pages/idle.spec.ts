// The window at rest: at 23:00 (stars and meteors) with the page's clock
// held still between meteors, the sky may twinkle on the compositor, but the
// page must not paint on every frame; with reduced motion nothing moves.
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { LOCAL_ONLY } from "./sessions";

const AT_23 = new Date(Date.UTC(2025, 0, 15, 23, 0, 0));
const STILL_MS = 10_000;

interface Tally {
  frames: number;
  paints: number;
}

/** Frames the compositor began and paints the page made over `ms` of real time. */
async function tally(page: Page, ms: number): Promise<Tally> {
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
  await page.waitForTimeout(ms);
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
  // Paused from the start, the page's timers never run: the first meteor
  // waits at least 3 s.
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
  const running = await page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running").length);
  expect(running, "the stars twinkle").toBeGreaterThan(0);
  const { frames, paints } = await tally(page, STILL_MS);
  await expect(page.locator(".meteor")).toHaveCount(0);
  expect(frames, "frames were counted").toBeGreaterThan(0);
  // The twinkle's steps come a little under once a second; a paint per
  // frame would be about sixty a second.
  expect(paints, `${paints} paints in ${frames} frames`).toBeLessThan(Math.max(frames / 4, 1));
  expect(paints).toBeLessThanOrEqual((STILL_MS / 1000) * 6);
});

test.describe("with reduced motion", () => {
  test.use({ reducedMotion: "reduce" });

  test("nothing in the sky moves and the page does not paint", async ({ page, app, shell }) => {
    shell.on("session", LOCAL_ONLY);
    await openStill(page, app);
    expect(await page.evaluate(() => document.getAnimations().length)).toBe(0);
    const { paints } = await tally(page, STILL_MS / 2);
    expect(paints).toBeLessThanOrEqual(2);
  });
});
