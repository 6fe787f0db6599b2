// The backdrop of the built front end, at fixed local hours (London in
// winter, so the page's local time is UTC).
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { flatFrame, GROUND_HOURS, lightness, skyOf, type Lightness } from "./contrast";
import { LOCAL_ONLY, openApp } from "./sessions";

const at = (hour: number) => new Date(Date.UTC(2025, 0, 15, hour, 0, 0));

/** Counts meteors added to the layer from now on, whether or not they are still there. */
async function countMeteors(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { meteorsSeen: number };
    w.meteorsSeen = 0;
    new MutationObserver((records) => {
      for (const r of records) r.addedNodes.forEach((n) => (n as Element).classList?.contains("meteor") && w.meteorsSeen++);
    }).observe(document.querySelector(".meteors")!, { childList: true });
  });
  return () => page.evaluate(() => (window as unknown as { meteorsSeen: number }).meteorsSeen);
}

test("at 20:00 the ground is dusk and meteors cross the sky", async ({ page, app, shell }) => {
  shell.on("session", LOCAL_ONLY);
  await page.clock.install({ time: at(20) });
  await page.goto(app.url);
  await expect(page.locator("html")).toHaveAttribute("data-ground", "dusk");
  await expect(page.locator(".dayline")).toHaveAttribute("data-mood", "violet");
  await expect(page.locator(".wordmark-on-dark")).toBeVisible();
  await expect(page.locator(".wordmark-on-light")).toBeHidden();
  const seen = await countMeteors(page);
  await page.clock.runFor(11_100);
  expect(await seen()).toBeGreaterThanOrEqual(1);
  // Each meteor goes 1.5 s after it came.
  await page.clock.runFor(1_600);
  await expect(page.locator(".meteor")).toHaveCount(0);
  await page.clock.runFor(60_000);
  expect(await seen()).toBeGreaterThanOrEqual(3);
});

test("at 10:00 the ground is morning and no meteor ever comes", async ({ page, app, shell }) => {
  shell.on("session", LOCAL_ONLY);
  await page.clock.install({ time: at(10) });
  await page.goto(app.url);
  await expect(page.locator("html")).toHaveAttribute("data-ground", "morning");
  await expect(page.locator(".wordmark-on-light")).toBeVisible();
  const seen = await countMeteors(page);
  await page.clock.runFor(120_000);
  expect(await seen()).toBe(0);
});

test("the ground follows the clock", async ({ page, app, shell }) => {
  void shell;
  await page.clock.install({ time: new Date(Date.UTC(2025, 0, 15, 18, 59, 30)) });
  await page.goto(app.url);
  await expect(page.locator("html")).toHaveAttribute("data-ground", "sunset");
  await page.clock.runFor(61_000);
  await expect(page.locator("html")).toHaveAttribute("data-ground", "dusk");
  const orb = await page.locator(".orb").evaluate((el) => (el as HTMLElement).style.left);
  expect(parseFloat(orb)).toBeCloseTo(19.17, 2);
});

/**
 * Opens `url` and returns the classes of the sky's elements that the
 * compositor draws as layers of their own once the page has settled.
 */
async function skyLayers(page: Page, url: string, weather: string): Promise<string[]> {
  await page.goto(url);
  await expect(page.locator("html")).toHaveAttribute("data-weather", weather);
  const cdp = await page.context().newCDPSession(page);
  let layers: { backendNodeId?: number }[] = [];
  cdp.on("LayerTree.layerTreeDidChange", (e) => {
    if (e.layers) layers = e.layers;
  });
  await cdp.send("DOM.enable");
  await cdp.send("LayerTree.enable");
  // The tree is reported when its layers change: a speck of a layer of its
  // own over everything, put in once the sky has settled (its colours have
  // crossed over to the hour's), makes the page report it.
  await page.waitForTimeout(1_200);
  await page.evaluate(() => {
    const speck = document.createElement("div");
    speck.id = "speck";
    speck.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;z-index:2147483647;background:#0001;will-change:transform";
    document.body.append(speck);
  });
  await expect.poll(() => layers.length).toBeGreaterThan(0);
  await page.evaluate(() => document.getElementById("speck")?.remove());
  const names: string[] = [];
  for (const l of layers) {
    if (!l.backendNodeId) continue;
    // A layer of the document itself or of a scrollbar has no element to resolve.
    const node = await cdp.send("DOM.resolveNode", { backendNodeId: l.backendNodeId }).catch(() => null);
    if (!node?.object.objectId) continue;
    const { result } = await cdp.send("Runtime.callFunctionOn", {
      objectId: node.object.objectId,
      functionDeclaration: "function () { return this.closest?.('.layers') ? this.className : null; }",
      returnByValue: true,
    });
    if (typeof result.value === "string") names.push(result.value);
  }
  await cdp.detach();
  return names;
}

// Every layer of the sky drawn on its own is composited again over the
// window each time anything in front of it changes; a clear sky must be
// rastered once, in one layer with the page's background.
test("a clear sky makes no compositor layers; a rainy one composites its drops", async ({ page, harness, shell }) => {
  void shell;
  await page.clock.install({ time: at(10) });
  expect(await skyLayers(page, `${harness.url}/?scene=sky&hour=10&weather=clear`, "clear")).toEqual([]);
  expect(await skyLayers(page, `${harness.url}/?scene=sky&hour=10&weather=rain`, "rain")).toContain("drop");
});

// A weather layer's elements animate while it shows, hold still where they
// are while it fades out, and carry no animation at all once it has gone
// (even a paused one is visited at every frame the page draws).
test("weather elements animate only while their layer shows", async ({ page, harness, shell }) => {
  void shell;
  await page.goto(`${harness.url}/?scene=sky&hour=10&weather=clear`);
  await expect(page.locator("html")).toHaveAttribute("data-weather", "clear");
  /** The play states of each kind of weather element's animations, or "none". */
  const states = () =>
    page.evaluate(() =>
      Object.fromEntries(
        ["cloud", "drop", "flake", "wisp"].map((kind) => {
          const all = [...document.querySelectorAll(`.${kind}`)].flatMap((el) => el.getAnimations());
          return [kind, [...new Set(all.map((a) => a.playState))].sort().join(",") || "none"];
        }),
      ),
    );
  /** Changes the weather and draws it before it returns. */
  const setWeather = (w: string) => page.evaluate((w) => (window as unknown as { setWeather: (w: string) => void }).setWeather(w), w);

  expect(await states()).toEqual({ cloud: "none", drop: "none", flake: "none", wisp: "none" });
  // For the second a change of weather takes to fade, every layer keeps
  // its animations (paused unless it shows), the one fading out among them.
  await setWeather("rain");
  expect(await states()).toEqual({ cloud: "running", drop: "running", flake: "paused", wisp: "paused" });
  await expect.poll(states).toEqual({ cloud: "running", drop: "running", flake: "none", wisp: "none" });
  await setWeather("snow");
  expect(await states()).toEqual({ cloud: "paused", drop: "paused", flake: "running", wisp: "paused" });
  await expect.poll(states).toEqual({ cloud: "none", drop: "none", flake: "running", wisp: "none" });
  await setWeather("storm");
  expect(await states()).toEqual({ cloud: "running", drop: "running", flake: "paused", wisp: "paused" });
});

// The sky as it is drawn: with nothing in front of it, light and dark lie as
// far apart across the window as the glow, the orb, its reflection, the
// clouds and the gloom make them, in every ground and weather. The floors
// are the ranges the sky had when every layer showed as drawn; a layer laid
// over the whole sky that evens it out (a wash of the ground's colour, a
// blend by its lightness) takes the range under them.
const WEATHERS = ["clear", "clouds", "rain", "storm", "snow", "wind"] as const;
type Ground = (typeof GROUND_HOURS)[number][1];
const SKY_FLOORS: Record<Ground, Record<(typeof WEATHERS)[number], number>> = {
  dawn: { clear: 1.40, clouds: 2.82, rain: 2.74, storm: 3.22, snow: 1.25, wind: 1.40 },
  morning: { clear: 1.11, clouds: 2.69, rain: 2.60, storm: 3.14, snow: 1.07, wind: 1.11 },
  afternoon: { clear: 1.06, clouds: 2.22, rain: 2.15, storm: 2.69, snow: 1.05, wind: 1.06 },
  sunset: { clear: 1.55, clouds: 2.26, rain: 2.17, storm: 2.52, snow: 1.34, wind: 1.55 },
  dusk: { clear: 2.29, clouds: 1.92, rain: 1.89, storm: 1.50, snow: 1.68, wind: 2.29 },
  night: { clear: 1.97, clouds: 2.16, rain: 2.12, storm: 1.66, snow: 1.53, wind: 1.97 },
};

test.describe("the sky's light and dark", () => {
  // Still, so that what is read is one state of the sky: the particles sit
  // where they start and a change of weather shows at once.
  test.use({ reducedMotion: "reduce", viewport: { width: 720, height: 620 } });

  for (const [hour, ground] of GROUND_HOURS) {
    test(`the ${ground} sky spans its range of lightness in every weather`, async ({ page, harness, shell }) => {
      void shell;
      await page.goto(`${harness.url}/?scene=sky&hour=${hour}&weather=clear`);
      await expect(page.locator("html")).toHaveAttribute("data-ground", ground);
      await page.locator(".dayline > .app").evaluate((el) => ((el as HTMLElement).style.visibility = "hidden"));
      const flat: string[] = [];
      for (const weather of WEATHERS) {
        await page.evaluate((w) => (window as unknown as { setWeather: (w: string) => void }).setWeather(w), weather);
        await expect(page.locator("html")).toHaveAttribute("data-weather", weather);
        const { outside } = await lightness(page);
        if (outside.range < SKY_FLOORS[ground][weather]) flat.push(`${weather}: ${outside.range.toFixed(2)}:1, at least ${SKY_FLOORS[ground][weather].toFixed(2)}:1`);
      }
      expect(flat, `the ${ground} sky is flatter than it is drawn`).toEqual([]);
    });
  }
});

// The same, with the app in front of the sky as the founder sees it: its
// texts, fills, lines and marks transparent, the soft grounds behind its
// blocks of text kept. The soft grounds cover the blocks and fade past
// their edges, and the sky shows in full between them, around them and
// below the last: light and dark still lie far apart across the window. A
// ground that grew over the whole window (one laid behind the column, a
// block's soft ground spread over everything) takes the range to about
// 1.02:1, which the sky alone cannot show. The floors are the ranges the
// frame had over the day, 720 by 620, with the sky as drawn and each block
// on its soft ground, less a fifth of what each lies above 1:1.
const FRAME_FLOORS: Record<Ground, Record<(typeof WEATHERS)[number], number>> = {
  dawn: { clear: 1.38, clouds: 2.40, rain: 2.47, storm: 3.13, snow: 1.20, wind: 1.38 },
  morning: { clear: 1.09, clouds: 2.21, rain: 2.27, storm: 2.96, snow: 1.05, wind: 1.09 },
  afternoon: { clear: 1.05, clouds: 1.85, rain: 1.88, storm: 2.55, snow: 1.04, wind: 1.05 },
  sunset: { clear: 1.48, clouds: 2.18, rain: 2.21, storm: 2.74, snow: 1.24, wind: 1.48 },
  dusk: { clear: 2.12, clouds: 1.86, rain: 1.85, storm: 1.47, snow: 1.76, wind: 2.12 },
  night: { clear: 1.81, clouds: 1.93, rain: 1.94, storm: 1.55, snow: 1.57, wind: 1.81 },
};

/** Opens the frame on the day, local-only, at `hour` of a winter's day in London. */
async function openFrame(page: Page, url: string, shell: Parameters<typeof openApp>[2], hour: number): Promise<void> {
  await page.clock.install({ time: at(hour) });
  shell.on("weather", { state: "clear", place: "London", code: 0, windKph: 0 });
  await openApp(page, url, shell, LOCAL_ONLY);
}

/** The frame's range of light and dark across the window under each weather at `hour`, with only its soft grounds shown. */
async function frameRanges(page: Page, shell: Parameters<typeof openApp>[2], hour: number): Promise<Record<string, Lightness>> {
  const out: Record<string, Lightness> = {};
  for (const weather of WEATHERS) {
    await skyOf(page, shell, weather, hour);
    await flatFrame(page, true);
    out[weather] = (await lightness(page)).outside;
    await flatFrame(page, false);
  }
  return out;
}

test.describe("the real frame's light and dark", () => {
  test.use({ reducedMotion: "reduce", viewport: { width: 720, height: 620 } });

  for (const [hour, ground] of GROUND_HOURS) {
    test(`the ${ground} frame, the sky around its blocks, spans its range of lightness in every weather`, async ({ page, app, shell }) => {
      await openFrame(page, app.url, shell, hour);
      const ranges = await frameRanges(page, shell, hour);
      console.log(`the ${ground} frame: ${WEATHERS.map((w) => `${w} ${ranges[w].range.toFixed(2)}:1`).join(", ")}`);
      const flat = WEATHERS.filter((w) => ranges[w].range < FRAME_FLOORS[ground][w]).map(
        (w) => `${w}: ${ranges[w].range.toFixed(2)}:1, at least ${FRAME_FLOORS[ground][w].toFixed(2)}:1`,
      );
      expect(flat, `the ${ground} frame is flatter than it is drawn`).toEqual([]);
    });
  }

  // The guard itself: the dusk frame with one soft ground grown over the
  // whole window reads under every floor.
  test("a soft ground grown over the whole window takes the frame under its floors", async ({ page, app, shell }) => {
    await openFrame(page, app.url, shell, 20);
    await page.addStyleTag({ content: ".col > :not(:empty):first-child::before { position: fixed; inset: 0; }" });
    const ranges = await frameRanges(page, shell, 20);
    console.log(`the dusk frame under one ground: ${WEATHERS.map((w) => `${w} ${ranges[w].range.toFixed(2)}:1`).join(", ")}`);
    for (const w of WEATHERS) expect(ranges[w].range, w).toBeLessThan(FRAME_FLOORS.dusk[w]);
  });
});
