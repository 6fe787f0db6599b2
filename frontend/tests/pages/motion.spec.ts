// Reduced motion, and one reference picture per ground.
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { GROUND_HOURS } from "./contrast";
import { SIGNED_OUT } from "./sessions";

/** Counts meteors added and lightning flashes fired from now on. */
async function watchSky(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { sky: { meteors: number; flashes: number } };
    w.sky = { meteors: 0, flashes: 0 };
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.type === "childList") r.addedNodes.forEach(() => w.sky.meteors++);
        else if ((r.target as Element).classList.contains("on")) w.sky.flashes++;
      }
    }).observe(document.querySelector(".layers")!, { childList: true, subtree: true, attributes: true, attributeFilter: ["class"] });
  });
  return () => page.evaluate(() => (window as unknown as { sky: { meteors: number; flashes: number } }).sky);
}

test.describe("a storm at night", () => {
  test("fires lightning and meteors, and animates the sky", async ({ page, harness, shell }) => {
    void shell;
    await page.clock.install();
    await page.goto(`${harness.url}/?scene=sky&hour=22&weather=storm`);
    await expect(page.locator("html")).toHaveAttribute("data-weather", "storm");
    const sky = await watchSky(page);
    await page.clock.runFor(60_000);
    const seen = await sky();
    expect(seen.meteors).toBeGreaterThan(0);
    expect(seen.flashes).toBeGreaterThan(0);
    expect(await page.evaluate(() => document.getAnimations().length)).toBeGreaterThan(0);
  });

  test.describe("with reduced motion", () => {
    test.use({ reducedMotion: "reduce" });

    test("shows no meteor, fires no lightning and runs no animation", async ({ page, harness, shell }) => {
      void shell;
      await page.clock.install();
      await page.goto(`${harness.url}/?scene=sky&hour=22&weather=storm`);
      await expect(page.locator("html")).toHaveAttribute("data-ground", "night");
      const sky = await watchSky(page);
      await page.clock.runFor(120_000);
      expect(await sky()).toEqual({ meteors: 0, flashes: 0 });
      expect(await page.evaluate(() => document.getAnimations().length)).toBe(0);
    });
  });
});

test.describe("reference pictures", () => {
  test.use({ reducedMotion: "reduce", viewport: { width: 720, height: 620 } });

  for (const [hour, ground] of GROUND_HOURS) {
    // The first screen a founder meets, the sign-in page: the sky in full,
    // the wordmark of the ground and text standing on its soft ground. A
    // session that is never answered would leave the empty waiting area,
    // whose picture lacks the wordmark and every text yet differs from this
    // one by too few pixels for the comparison to see: so the picture is
    // taken only once the page has shown them.
    test(`the ${ground} ground`, async ({ page, app, shell }) => {
      shell.on("session", SIGNED_OUT);
      await page.clock.install({ time: new Date(Date.UTC(2025, 0, 15, hour)) });
      await page.goto(app.url);
      await expect(page.locator("html")).toHaveAttribute("data-ground", ground);
      const dark = ground === "dusk" || ground === "night";
      await expect(page.locator(dark ? ".signin .wordmark-on-dark" : ".signin .wordmark-on-light")).toBeVisible();
      await expect(page.locator(dark ? ".signin .wordmark-on-light" : ".signin .wordmark-on-dark")).toBeHidden();
      await expect(page.locator(".signin-head")).toBeVisible();
      await page.evaluate(() => document.fonts.ready);
      await expect(page).toHaveScreenshot(`ground-${ground}.png`, { animations: "disabled" });
    });
  }
});
