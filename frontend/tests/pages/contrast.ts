// Contrast of the page's text against the ground it is actually drawn on,
// under every sky the backdrop can put behind it.
//
// The ground under a text is read from the rendered page: the text is made
// transparent (its fill only, so that nothing drawn in currentColor moves),
// the window is captured, and every pixel inside the text's boxes is a
// ground its glyphs sit on. The text's own colour, with its alpha and the
// opacity of the elements around it, is laid over each of those pixels and
// the contrast ratio taken cell by cell; a text reads as the ratio that
// 95% of its ground meets. The same text is also read on the page's plain
// ground (the sky hidden, its grain kept), which is what its own colours
// give.
//
// What a text must meet: 3:1 on its plain ground and under every sky,
// whatever its colours; and body text (below 24px, or 18.66px in bold)
// whose colours give 4.5:1 on the plain ground keeps 4.5:1 under every sky.
//
// The sky is stopped for a reading: entrance animations are finished,
// transitions are off, and the particles that only pass over a text (stars,
// meteors, drops, flakes, wind streaks and the lightning's flash) are
// hidden, so that what is read is the glow, the orb, its reflection, the
// gloom and the clouds. Clouds drift slowly enough that a text sits under
// one for a minute at a time, so each reading puts them at a place of their
// own along the drift.
import type { CDPSession, Page } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { expect } from "./fixtures";

type Rgba = [number, number, number, number];

/** One piece of text as the page lays it out. */
interface TextRun {
  text: string;
  /** A short path to its element, for the report. */
  where: string;
  large: boolean;
  /** Its fill colour, with the element's alpha and the opacity around it. */
  colour: Rgba;
  rects: Array<{ x: number; y: number; w: number; h: number }>;
}

const MEASURING = "contrast-measuring";
const TEXT_HIDDEN = "contrast-text-hidden";
const SKY_HIDDEN = "contrast-sky-hidden";

/**
 * Stops everything that moves on its own, so that a capture is one state of
 * the page: entrances finished, breathing and blinking held at their start,
 * the sky's particles hidden and every transition off (a change of hour or
 * weather then shows at once). Clouds are left to `cloudsAt`.
 */
async function stillPage(page: Page): Promise<void> {
  await page.evaluate(
    ([measuring, hidden, sky]) => {
      if (!document.getElementById(measuring)) {
        const style = document.createElement("style");
        style.id = measuring;
        style.textContent = `
          *, *::before, *::after { transition: none !important; caret-color: transparent !important; }
          .layers .stars, .layers .meteors, .layers .rain, .layers .snowl, .layers .wisps, .layers .flash { visibility: hidden !important; }
          html.${hidden} *, html.${hidden} *::before, html.${hidden} *::after, html.${hidden} ::placeholder {
            -webkit-text-fill-color: transparent !important;
            text-shadow: none !important;
            text-decoration-color: transparent !important;
          }
          html.${hidden} svg text, html.${hidden} svg tspan { fill-opacity: 0 !important; stroke-opacity: 0 !important; }
          html.${sky} .layers > :not(.grain) { opacity: 0 !important; }
        `;
        document.head.append(style);
      }
      for (const a of document.getAnimations()) {
        if (a instanceof CSSAnimation && a.animationName === "drift") continue;
        const end = a.effect?.getComputedTiming().endTime;
        if (typeof end === "number" && Number.isFinite(end)) {
          a.finish();
        } else {
          a.pause();
          a.currentTime = 0;
        }
      }
    },
    [MEASURING, TEXT_HIDDEN, SKY_HIDDEN],
  );
}

/** Puts every cloud at `phase` (0 to 1) of its drift across the window. */
async function cloudsAt(page: Page, phase: number): Promise<void> {
  await page.evaluate((p) => {
    for (const a of document.getAnimations()) {
      if (!(a instanceof CSSAnimation) || a.animationName !== "drift") continue;
      const timing = a.effect!.getComputedTiming();
      a.pause();
      a.currentTime = -Number(timing.delay ?? 0) + p * Number(timing.duration);
    }
  }, phase);
}

const CHANGES = "contrastChanges";

/**
 * How many changes the page has made to itself since this check first
 * asked: elements and text added, removed or changed, and attributes, but
 * for the classes this check sets on the root to hide the text or the sky.
 */
async function changes(page: Page): Promise<number> {
  return page.evaluate((name) => {
    const w = window as unknown as Record<string, number>;
    if (w[name] === undefined) {
      w[name] = 0;
      new MutationObserver((records) => {
        w[name] += records.filter((r) => !(r.target === document.documentElement && r.attributeName === "class")).length;
      }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    }
    return w[name];
  }, CHANGES);
}

/**
 * Waits until the page has made no change of its own for 300 ms (at most
 * 10 s: a page that keeps changing is read as it is), and answers the count
 * of changes then. Its clock is held, but an answer the stand-in shell gives
 * to a read the clock set off is drawn whenever it comes.
 */
async function quiet(page: Page): Promise<number> {
  let last = await changes(page);
  let still = 0;
  for (const until = Date.now() + 10_000; still < 3 && Date.now() < until; ) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    const now = await changes(page);
    still = now === last ? still + 1 : 0;
    last = now;
  }
  return last;
}

/**
 * The visible text of the window: every text node with something to read
 * whose boxes show (inside the window and every clipping box around it, not
 * covered by another element, not transparent), except the text of disabled
 * controls, which need not stand out.
 */
async function textRuns(page: Page): Promise<TextRun[]> {
  return page.evaluate(() => {
    const probe = document.createElement("canvas").getContext("2d", { willReadFrequently: true })!;
    // Any colour the page can compute, as the canvas draws it.
    const rgba = (css: string): [number, number, number, number] => {
      probe.clearRect(0, 0, 1, 1);
      probe.fillStyle = "#000";
      probe.fillStyle = css;
      probe.fillRect(0, 0, 1, 1);
      const d = probe.getImageData(0, 0, 1, 1).data;
      return [d[0], d[1], d[2], d[3] / 255];
    };
    const pathOf = (el: Element) => {
      const parts: string[] = [];
      for (let e: Element | null = el; e && parts.length < 3 && e !== document.body; e = e.parentElement) {
        const c = [...e.classList].slice(0, 2).join(".");
        parts.unshift(e.tagName.toLowerCase() + (c ? `.${c}` : ""));
      }
      return parts.join(" > ");
    };
    const runs = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = (node.textContent ?? "").replace(/\s+/g, " ").trim();
      const el = node.parentElement;
      if (!text || !el || el.closest(".layers, script, style, :disabled, [aria-disabled='true']")) continue;
      const style = getComputedStyle(el);
      if (style.visibility !== "visible") continue;
      let opacity = 1;
      for (let e: Element | null = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      if (opacity < 0.05) continue;
      let clip = { l: 0, t: 0, r: innerWidth, b: innerHeight };
      for (let e: Element | null = el; e && e !== document.documentElement; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.overflowX === "visible" && s.overflowY === "visible") continue;
        const b = e.getBoundingClientRect();
        clip = { l: Math.max(clip.l, b.left), t: Math.max(clip.t, b.top), r: Math.min(clip.r, b.right), b: Math.min(clip.b, b.bottom) };
      }
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = [];
      for (const r of range.getClientRects()) {
        const l = Math.max(r.left, clip.l);
        const t = Math.max(r.top, clip.t);
        const w = Math.min(r.right, clip.r) - l;
        const h = Math.min(r.bottom, clip.b) - t;
        if (w < 2 || h < 4) continue;
        // Covered by something else (a dialog, a menu) when the top element
        // at its middle is neither the text's element nor inside it.
        const hit = document.elementFromPoint(l + w / 2, t + h / 2);
        if (!hit || !(hit === el || el.contains(hit) || hit.contains(el))) continue;
        rects.push({ x: Math.floor(l), y: Math.floor(t), w: Math.ceil(w), h: Math.ceil(h) });
      }
      if (!rects.length) continue;
      // A drawing's text is painted in its fill, not in its colour (and is
      // made transparent by its fill's opacity, which the colour read here
      // leaves out).
      const paint = el instanceof SVGElement ? style.fill : style.color;
      if (!paint || paint === "none" || paint.startsWith("url(")) continue;
      const [r, g, b, a] = rgba(paint);
      const size = parseFloat(style.fontSize);
      const weight = Number(style.fontWeight) || 400;
      runs.push({
        text: text.slice(0, 60),
        where: pathOf(el),
        large: size >= 24 || (size >= 18.66 && weight >= 700),
        colour: [r, g, b, a * opacity] as [number, number, number, number],
        rects,
      });
    }
    // The placeholders of empty fields: their text, as wide as it is set,
    // on the field's first line.
    for (const el of document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input[placeholder], textarea[placeholder]")) {
      if (!el.placeholder.trim() || el.value || el.disabled || el.closest(".layers")) continue;
      const style = getComputedStyle(el);
      if (style.visibility !== "visible") continue;
      let opacity = 1;
      for (let e: Element | null = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      if (opacity < 0.05) continue;
      const box = el.getBoundingClientRect();
      const size = parseFloat(style.fontSize);
      probe.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const left = box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
      const top = box.top + parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop);
      const inner = box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight) - left;
      const w = Math.min(inner, probe.measureText(el.placeholder).width);
      const h = Math.min(size * 1.25, box.bottom - top);
      if (w < 2 || h < 4 || left + w > innerWidth || top + h > innerHeight || left < 0 || top < 0) continue;
      const hit = document.elementFromPoint(left + w / 2, top + h / 2);
      if (hit !== el) continue;
      const [r, g, b, a] = rgba(getComputedStyle(el, "::placeholder").color);
      const weight = Number(style.fontWeight) || 400;
      runs.push({
        text: `placeholder “${el.placeholder.slice(0, 50)}”`,
        where: pathOf(el),
        large: size >= 24 || (size >= 18.66 && weight >= 700),
        colour: [r, g, b, a * opacity] as [number, number, number, number],
        rects: [{ x: Math.floor(left), y: Math.floor(top), w: Math.ceil(w), h: Math.ceil(h) }],
      });
    }
    return runs;
  });
}

/** The page fetches the capture it reads from here, as bytes. */
const GROUND_URL = "/__contrast/ground";
const captured = new WeakMap<Page, Buffer>();
const routed = new WeakSet<Page>();

/** Lets the page fetch the last capture from GROUND_URL. */
async function serveCaptures(page: Page): Promise<void> {
  if (routed.has(page)) return;
  routed.add(page);
  await page.route(`**${GROUND_URL}`, (route) => route.fulfill({ body: captured.get(page), contentType: "application/octet-stream" }));
}

/** A box of the window, in CSS pixels. */
export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** How far apart light and dark lie across a part of the window. */
export interface Lightness {
  /** Relative luminance at the 1st and the 99th percentile of the part's pixels. */
  low: number;
  high: number;
  /** The contrast ratio between the two: 1 for a flat part. */
  range: number;
  pixels: number;
}

/**
 * The lightness range of the window as it is drawn now: of the pixels
 * inside `boxes` and of those outside them (the whole window when no box is
 * given). The 1st and 99th percentiles leave out what only specks the sky
 * (a star, a drop, the grain's brightest grains).
 */
export async function lightness(page: Page, boxes: Box[] = []): Promise<{ inside: Lightness; outside: Lightness }> {
  await serveCaptures(page);
  const cdp = await page.context().newCDPSession(page);
  const { data } = await cdp.send("Page.captureScreenshot", { format: "png" });
  await cdp.detach();
  captured.set(page, Buffer.from(data, "base64"));
  return page.evaluate(
    async ([url, boxes]) => {
      const bitmap = await createImageBitmap(await (await fetch(url)).blob());
      const { width, height } = bitmap;
      const canvas = new OffscreenCanvas(width, height);
      const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
      ctx.drawImage(bitmap, 0, 0);
      const px = ctx.getImageData(0, 0, width, height).data;
      // The capture is in device pixels; the boxes in CSS pixels.
      const scale = width / innerWidth;
      const LIN = Float64Array.from({ length: 256 }, (_, c) => {
        const s = c / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      const inBox = new Uint8Array(width * height);
      for (const b of boxes) {
        for (let y = Math.max(0, Math.floor(b.y * scale)); y < Math.min(height, Math.ceil((b.y + b.h) * scale)); y++) {
          for (let x = Math.max(0, Math.floor(b.x * scale)); x < Math.min(width, Math.ceil((b.x + b.w) * scale)); x++) inBox[y * width + x] = 1;
        }
      }
      const parts = [[] as number[], [] as number[]];
      for (let i = 0; i < width * height; i++) {
        const l = 0.2126 * LIN[px[i * 4]] + 0.7152 * LIN[px[i * 4 + 1]] + 0.0722 * LIN[px[i * 4 + 2]];
        parts[inBox[i]].push(l);
      }
      const of = (values: number[]) => {
        if (!values.length) return { low: 0, high: 0, range: 1, pixels: 0 };
        const sorted = Float64Array.from(values).sort();
        const at = (p: number) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
        const low = at(0.01);
        const high = at(0.99);
        return { low, high, range: (high + 0.05) / (low + 0.05), pixels: values.length };
      };
      return { outside: of(parts[0]), inside: of(parts[1]) };
    },
    [GROUND_URL, boxes] as const,
  );
}

/** Makes every text transparent (`on`) or shows it again. */
async function hideText(page: Page, on: boolean): Promise<void> {
  await page.evaluate(([cls, o]) => document.documentElement.classList.toggle(cls, o), [TEXT_HIDDEN, on] as const);
}

/** Hides the sky (`on`), leaving the plain ground, or shows it again. */
async function hideSky(page: Page, on: boolean): Promise<void> {
  await page.evaluate(([cls, o]) => document.documentElement.classList.toggle(cls, o), [SKY_HIDDEN, on] as const);
}

/**
 * Captures the window as it is drawn now and returns the ratio each run
 * reads at on it. The page fetches the capture as bytes: handed over as
 * text it costs more than the reading itself.
 */
async function readGround(cdp: CDPSession, page: Page, runs: TextRun[]): Promise<number[]> {
  const { data } = await cdp.send("Page.captureScreenshot", { format: "png", optimizeForSpeed: true });
  captured.set(page, Buffer.from(data, "base64"));
  return page.evaluate(
    async ([url, runs]) => {
      const bitmap = await createImageBitmap(await (await fetch(url)).blob());
      const { width, height } = bitmap;
      const canvas = new OffscreenCanvas(width, height);
      const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
      ctx.drawImage(bitmap, 0, 0);
      const px = ctx.getImageData(0, 0, width, height).data;
      // Relative luminance of sRGB channels, by table; a text's colour laid
      // over the ground falls between steps, so the table is interpolated.
      const LIN = Float64Array.from({ length: 257 }, (_, c) => {
        const s = Math.min(c, 255) / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      const lin = (c: number) => {
        const i = Math.floor(c);
        return LIN[i] + (LIN[i + 1] - LIN[i]) * (c - i);
      };
      // The ground is read in cells of 4 by 4 pixels, each by its mean: the
      // eye does not see the grain's single pixels, but it does see a glow
      // or a cloud's edge across a line. Ratios are counted in steps of 0.01
      // rather than sorted: a long line covers thousands of cells.
      const CELL = 4;
      const STEPS = 2101;
      const counts = new Uint32Array(STEPS);
      return runs.map((run) => {
        const [fr, fg, fb, fa] = run.colour;
        counts.fill(0);
        let n = 0;
        for (const r of run.rects) {
          const bottom = Math.min(r.y + r.h, height);
          const right = Math.min(r.x + r.w, width);
          for (let y0 = r.y; y0 < bottom; y0 += CELL) {
            for (let x0 = r.x; x0 < right; x0 += CELL) {
              let br = 0;
              let bg = 0;
              let bb = 0;
              let k = 0;
              for (let y = y0; y < Math.min(y0 + CELL, bottom); y++) {
                for (let x = x0; x < Math.min(x0 + CELL, right); x++) {
                  const i = (y * width + x) * 4;
                  br += px[i];
                  bg += px[i + 1];
                  bb += px[i + 2];
                  k++;
                }
              }
              br /= k;
              bg /= k;
              bb /= k;
              const ground = 0.2126 * lin(br) + 0.7152 * lin(bg) + 0.0722 * lin(bb);
              const ink =
                0.2126 * lin(fr * fa + br * (1 - fa)) + 0.7152 * lin(fg * fa + bg * (1 - fa)) + 0.0722 * lin(fb * fa + bb * (1 - fa));
              const ratio = (Math.max(ground, ink) + 0.05) / (Math.min(ground, ink) + 0.05);
              counts[Math.min(STEPS - 1, Math.floor((ratio - 1) * 100))]++;
              n++;
            }
          }
        }
        if (!n) return Infinity;
        // The ratio that 95% of the ground meets.
        const below = Math.floor(n * 0.05);
        let seen = 0;
        for (let k = 0; k < STEPS; k++) {
          seen += counts[k];
          if (seen > below) return 1 + (k + 0.5) / 100;
        }
        return 21;
      });
    },
    [GROUND_URL, runs] as const,
  );
}

/** What a text must meet on the sky, given what it has on the plain ground. */
function needed(plain: number, large: boolean): number {
  return !large && plain >= 4.5 ? 4.5 : 3;
}

export type Weather = "clear" | "clouds" | "rain" | "storm" | "snow";

/** Skies to read a view under: a weather, and the hours to read it at. */
export type Skies = ReadonlyArray<{ weather: Weather; hours: readonly number[] }>;

/**
 * Every sky a text can sit under: each of the six grounds under each
 * weather, and each hour of the day at least once (the glow, the orb and
 * its reflection go round with the hour). Wind has no sky of its own: it
 * draws a clear one with streaks passing over it.
 */
export const EVERY_SKY: Skies = [
  { weather: "clear", hours: [21, 23, 1, 3, 5, 8, 12, 16, 19] },
  { weather: "clouds", hours: [22, 6, 9, 13, 17, 20] },
  { weather: "rain", hours: [0, 7, 10, 14, 18, 19] },
  { weather: "storm", hours: [2, 6, 11, 15, 17, 20] },
  { weather: "snow", hours: [4, 5, 8, 12, 16, 19] },
];

/** Each ground at one hour of its own. */
export const GROUND_HOURS = [
  [6, "dawn"],
  [9, "morning"],
  [13, "afternoon"],
  [17, "sunset"],
  [20, "dusk"],
  [23, "night"],
] as const;

/** Each ground once, under a weather of its own. */
export const EACH_GROUND: Skies = [
  { weather: "clear", hours: [0, 17] },
  { weather: "clouds", hours: [10] },
  { weather: "rain", hours: [14] },
  { weather: "storm", hours: [6] },
  { weather: "snow", hours: [19] },
];

const GROUND_OF = (h: number) => (h < 5 ? "night" : h < 8 ? "dawn" : h < 12 ? "morning" : h < 16 ? "afternoon" : h < 19 ? "sunset" : h < 21 ? "dusk" : "night");

/**
 * Moves the page's clock to `hour` of the day it shows (a day in London in
 * winter, so that local time is UTC) and waits until the backdrop has taken
 * it: the backdrop reads the hour once a minute.
 */
async function goToHour(page: Page, hour: number): Promise<void> {
  const now = new Date(await page.evaluate(() => Date.now()));
  await page.clock.setSystemTime(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate(), hour, 0, 0));
  await page.clock.fastForward(60_000);
  await expect(page.locator("html")).toHaveAttribute("data-ground", GROUND_OF(hour));
}

/**
 * Reads the text of the view that `open` shows under every sky, and returns
 * a line for each text that falls short of what it must meet, with the sky
 * it fell short under. `open` shows the view as it is to be read, on a page
 * whose clock is installed; the weather changes in place, as it does when
 * the frame reads it again every half hour.
 */
export async function shortfalls(page: Page, shell: StandIn, open: () => Promise<void>, skies: Skies = EVERY_SKY): Promise<Reading> {
  const short = new Map<string, string>();
  let lowest: Reading["lowest"] = null;
  const held = new Map<string, number>();
  const plainOf = new Map<string, Map<string, number>>();
  const keyOf = (run: TextRun) => `${run.where} “${run.text}” @${run.rects[0].x},${run.rects[0].y}`;
  shell.on("weather", { state: skies[0].weather, place: "London", code: 0, windKph: 0 });
  await open();
  const cdp = await page.context().newCDPSession(page);
  await serveCaptures(page);
  await hideText(page, true);
  let turn = 0;
  for (const { weather, hours } of skies) {
    shell.on("weather", { state: weather, place: "London", code: 0, windKph: 0 });
    await page.clock.fastForward(30 * 60_000);
    await expect(page.locator("html")).toHaveAttribute("data-weather", weather);
    for (const hour of hours) {
      await goToHour(page, hour);
      const ground = GROUND_OF(hour);
      const plain = plainOf.get(ground) ?? new Map<string, number>();
      plainOf.set(ground, plain);
      const phase = (turn++ * 0.37) % 1;
      /** One reading of the hour: its texts, the plain ground of those not read before, and the sky behind each. */
      const readHour = async () => {
        await stillPage(page);
        const before = await quiet(page);
        const runs = await textRuns(page);
        const unread = runs.filter((r) => !plain.has(keyOf(r)));
        let flats: number[] = [];
        if (unread.length) {
          await hideSky(page, true);
          flats = await readGround(cdp, page, unread);
          await hideSky(page, false);
        }
        await cloudsAt(page, phase);
        const sky = await readGround(cdp, page, runs);
        const fresh = new Map(unread.map((r, i) => [keyOf(r), flats[i]]));
        const flatOf = (run: TextRun) => plain.get(keyOf(run)) ?? fresh.get(keyOf(run))!;
        return { runs, sky, fresh, flatOf, stable: (await changes(page)) === before };
      };
      const fallsShort = (r: Awaited<ReturnType<typeof readHour>>) =>
        r.runs.some((run, i) => r.flatOf(run) < 3 || r.sky[i] < needed(r.flatOf(run), run.large));
      // A page that changed while it was read (an answer drawn late, a line
      // that moved) was read across two states, and a shortfall must show in
      // a second reading to count: read again, at most twice.
      let reading = await readHour();
      for (let again = 0; again < 2 && (!reading.stable || fallsShort(reading)); again++) reading = await readHour();
      const { runs, sky, fresh, flatOf } = reading;
      for (const [key, ratio] of fresh) plain.set(key, ratio);
      runs.forEach((run, i) => {
        const flat = flatOf(run);
        const need = needed(flat, run.large);
        const key = `${run.where} “${run.text}”`;
        if (!lowest || sky[i] < lowest.ratio) lowest = { ratio: sky[i], text: key, sky: `${weather} at ${hour}:00` };
        if (need < 4.5 && !run.large && flat >= 3) held.set(key, Math.min(held.get(key) ?? Infinity, flat));
        if (short.has(key)) return;
        if (flat < 3) short.set(key, `${key}: ${flat.toFixed(2)}:1 on the plain ${ground} ground`);
        else if (sky[i] < need) short.set(key, `${key}: ${sky[i].toFixed(2)}:1 under ${weather} at ${hour}:00, needs ${need.toFixed(2)}:1`);
      });
    }
  }
  await hideText(page, false);
  await cdp.detach();
  return { short: [...short.values()], lowest, held: [...held].map(([text, plain]) => `${text}: ${plain.toFixed(2)}:1 on its plain ground`) };
}

/** What a reading of a view found. */
export interface Reading {
  /** A line for each text that fell short of what it must meet. */
  short: string[];
  /** The lowest contrast any text read at under any sky, and where. */
  lowest: { ratio: number; text: string; sky: string } | null;
  /**
   * The body texts held to 3:1 rather than 4.5:1, because their own colours
   * (a mix of the text colour, or a field's fill under it) give less than
   * 4.5:1 even on the plain ground, with the least they read at there.
   */
  held: string[];
}
