// Contrast of the page's text against the ground it is actually drawn on,
// under every sky the backdrop can put behind it.
//
// The ground under a text is read from the rendered page: the window is
// captured with the text and again with it made transparent (its fill only,
// so that nothing drawn in currentColor moves); where the two differ are its
// glyphs, and the cells of its boxes that hold them are the ground they sit
// on. The text's own colour, with its alpha and the opacity of the elements
// around it, is laid over each of those cells and the contrast ratio taken
// cell by cell; a text reads as the ratio that 95% of its ground meets. The same text is also read on the page's plain
// ground (the sky hidden, its grain kept), which is what its own colours
// give.
//
// What a text must meet, on its plain ground and under every sky: 4.5:1
// for body text (below 24px, or 18.66px in bold), 3:1 for large text. The
// only body texts held to 3:1 are those of a fixed list (HELD, in the
// in-page part), whose own colours on their own ground give under 4.5:1 at
// that ground, computed from the tokens rather than read; each of those
// must stay clear of 3:1 by its own colours and must not read on its plain
// ground below what they give, so that a change which lowers a text's
// contrast cannot lower its bar with it. A control drawn with the engine's
// own button face, field fill, ink or placeholder colour fails too: it
// reads in one engine and at one hour, and not in another.
//
// The sky is stopped for a reading: entrance animations are finished,
// transitions are off, and the particles that only pass over a text (stars,
// meteors, drops, flakes, wind streaks and the lightning's flash) are
// hidden, so that what is read is the glow, the orb, its reflection, the
// gloom and the clouds. Clouds drift slowly enough that a text sits under
// one for a minute at a time, so each reading puts them at a place of their
// own along the drift.
import type { CDPSession, Page } from "@playwright/test";
import { readFileSync } from "node:fs";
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
  /** The entry of the held list it falls under, or -1. */
  held: number;
}

/** An entry of the held list, with what its own colours give at the hour shown. */
interface Held {
  why: string;
  text: string;
  placeholder: boolean;
  part: number;
}

/** A control drawn with what the engine gives it rather than the app's colours. */
interface Face {
  where: string;
  text: string;
  found: string[];
}

/**
 * What the check reads inside the page, shared with the window check that
 * runs in the program's own engine: an expression whose value is a function
 * answering the operations (see the file).
 */
const IN_PAGE = readFileSync(new URL("../support/contrastPage.js", import.meta.url), "utf8").trim();

/** Runs one of the in-page operations with `args` and answers its value. */
function inPage<T>(page: Page, op: string, ...args: unknown[]): Promise<T> {
  return page.evaluate(`(${IN_PAGE})().${op}(...${JSON.stringify(args)})`) as Promise<T>;
}

/**
 * Stops everything that moves on its own, so that a capture is one state of
 * the page: entrances finished, breathing and blinking held at their start,
 * the sky's particles hidden and every transition off (a change of hour or
 * weather then shows at once). Clouds are left to `cloudsAt`.
 */
const stillPage = (page: Page) => inPage(page, "still");

/** Puts every cloud at `phase` (0 to 1) of its drift across the window. */
const cloudsAt = (page: Page, phase: number) => inPage(page, "cloudsAt", phase);

/**
 * How many changes the page has made to itself since this check first
 * asked: elements and text added, removed or changed, and attributes, but
 * for the classes this check sets on the root to hide the text or the sky.
 */
const changes = (page: Page) => inPage<number>(page, "changes");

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
 * whose boxes show, except the text of disabled controls, and the
 * placeholders of empty fields.
 */
const textRuns = (page: Page) => inPage<TextRun[]>(page, "runs");

/** The page fetches the captures it reads from here, by name, as bytes. */
const CAPTURES = "/__contrast/";
const captured = new WeakMap<Page, Map<string, Buffer>>();
const routed = new WeakSet<Page>();

/** Lets the page fetch each capture by its name under CAPTURES. */
async function serveCaptures(page: Page): Promise<void> {
  if (routed.has(page)) return;
  routed.add(page);
  await page.route(`**${CAPTURES}*`, (route) =>
    route.fulfill({ body: captured.get(page)?.get(new URL(route.request().url()).pathname.slice(CAPTURES.length)), contentType: "application/octet-stream" }),
  );
}

/** Captures the window as it is drawn now, for the page to fetch as `name`. */
async function capture(cdp: CDPSession, page: Page, name: string): Promise<void> {
  const { data } = await cdp.send("Page.captureScreenshot", { format: "png", optimizeForSpeed: true });
  if (!captured.has(page)) captured.set(page, new Map());
  captured.get(page)!.set(name, Buffer.from(data, "base64"));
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
  await capture(cdp, page, "window");
  await cdp.detach();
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
    [`${CAPTURES}window`, boxes] as const,
  );
}

/** Makes every text transparent (`on`) or shows it again. */
const hideText = (page: Page, on: boolean) => inPage(page, "hideText", on);

/** Hides the sky (`on`), leaving the plain ground, or shows it again. */
const hideSky = (page: Page, on: boolean) => inPage(page, "hideSky", on);

/**
 * Runs `body` in the page with the captures `names` decoded into RGBA
 * ImageData (`images`, in that order) and the in-page part as `check`. The
 * page fetches the captures as bytes: handed over as text they cost more
 * than the reading itself.
 */
function withCaptures<T>(page: Page, names: string[], body: string): Promise<T> {
  return page.evaluate(`(async () => {
    const read = async (name) => {
      const bitmap = await createImageBitmap(await (await fetch(${JSON.stringify(CAPTURES)} + name)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext("2d", { willReadFrequently: true });
      ctx.drawImage(bitmap, 0, 0);
      return ctx.getImageData(0, 0, bitmap.width, bitmap.height);
    };
    const images = [];
    for (const name of ${JSON.stringify(names)}) images.push(await read(name));
    const check = (${IN_PAGE})();
    ${body}
  })()`) as Promise<T>;
}

/**
 * How far under what its own colours give a held text may read on the plain
 * ground before it counts as moved onto another ground: the grain under the
 * soft ground and the cells a line's box shares with a border or a fill's
 * edge take a little from a reading.
 */
const DROP = 0.3;

/**
 * How far above 3:1 a held text's own colours must stay: a text that only
 * just reaches 3:1 passes or fails with the fonts of the machine it is read
 * on, as the cells its box covers change with them.
 */
const EDGE = 0.15;

/** What a text must meet, on its plain ground and under every sky. */
function needed(run: TextRun, held: Held[]): number {
  if (run.large) return 3;
  return run.held >= 0 && held[run.held].part < 4.5 ? 3 : 4.5;
}

export type Weather = "clear" | "clouds" | "rain" | "storm" | "snow" | "wind";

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
 * Puts the page under `weather` at `hour`, as the frame would have it: the
 * stand-in answers the weather the frame asks for every half hour, and the
 * clock goes back to the hour after the half hour it took.
 */
export async function skyOf(page: Page, shell: StandIn, weather: Weather, hour: number): Promise<void> {
  shell.on("weather", { state: weather, place: "London", code: 0, windKph: 0 });
  if ((await page.locator("html").getAttribute("data-weather")) !== weather) {
    await page.clock.fastForward(30 * 60_000);
    await expect(page.locator("html")).toHaveAttribute("data-weather", weather);
  }
  await goToHour(page, hour);
}

/**
 * Shows only the sky and the grounds the app lays over it (`on`): every
 * text and mark of the app transparent, its fills and soft grounds kept.
 */
export const flatFrame = (page: Page, on: boolean) => inPage(page, "flatFrame", on);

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
  /** For each held entry a text of the view fell under: the least and most its own colours give. */
  const heldSeen = new Map<number, { why: string; least: number; most: number }>();
  const plainOf = new Map<string, Map<string, number>>();
  /** Where each run's glyphs lie, found when it was first read, by its key. */
  const cellsOf = new Map<string, number[]>();
  const facesOf = new Map<string, Face[]>();
  const heldOf = new Map<string, Held[]>();
  const keyOf = (run: TextRun) => `${run.where} “${run.text}” @${run.rects[0].x},${run.rects[0].y}`;
  shell.on("weather", { state: skies[0].weather, place: "London", code: 0, windKph: 0 });
  await open();
  const cdp = await page.context().newCDPSession(page);
  await serveCaptures(page);
  // The text stays transparent between readings: only the capture that
  // finds where the glyphs lie shows it.
  await hideText(page, true);
  let turn = 0;
  for (const { weather, hours } of skies) {
    for (const hour of hours) {
      await skyOf(page, shell, weather, hour);
      const ground = GROUND_OF(hour);
      const plain = plainOf.get(ground) ?? new Map<string, number>();
      plainOf.set(ground, plain);
      const phase = (turn++ * 0.37) % 1;
      /** One reading of the hour: its texts and controls, the plain ground of the texts not read before, and the sky behind each. */
      const readHour = async () => {
        await stillPage(page);
        const before = await quiet(page);
        const runs = await textRuns(page);
        // What the engine gives the controls, and what the held texts' own
        // colours give, follow the ground alone: read once at each.
        if (!facesOf.has(ground)) facesOf.set(ground, await inPage<Face[]>(page, "faces"));
        if (!heldOf.has(ground)) heldOf.set(ground, await inPage<Held[]>(page, "held"));
        const faces = facesOf.get(ground)!;
        const held = heldOf.get(ground)!;
        await cloudsAt(page, phase);
        // The runs first seen at this ground are read on the plain ground
        // too, and where their glyphs lie is found then, once: it holds for
        // every sky of the ground that leaves the page as it was.
        const unread = runs.filter((r) => !plain.has(keyOf(r)));
        if (unread.length) {
          await hideText(page, false);
          await capture(cdp, page, "shown");
          await hideText(page, true);
        }
        await capture(cdp, page, "sky");
        if (unread.length) {
          await hideSky(page, true);
          await capture(cdp, page, "plain");
          await hideSky(page, false);
        }
        const fresh = new Map<string, number>();
        if (unread.length) {
          const [cells, flats] = await withCaptures<[number[][], number[]]>(
            page,
            ["shown", "sky", "plain"],
            `const [shown, sky, plain] = images;
             const runs = ${JSON.stringify(unread)};
             const cells = check.glyphCells(shown.data, sky.data, sky.width, sky.height, runs);
             runs.forEach((r, i) => (r.cells = cells[i]));
             return [cells, check.ratios(plain.data, plain.width, plain.height, runs)];`,
          );
          unread.forEach((r, i) => {
            cellsOf.set(keyOf(r), cells[i]);
            fresh.set(keyOf(r), flats[i]);
          });
        }
        const located = runs.map((r) => ({ ...r, cells: cellsOf.get(keyOf(r)) ?? [] }));
        const sky = await withCaptures<number[]>(page, ["sky"], `const [sky] = images; return check.ratios(sky.data, sky.width, sky.height, ${JSON.stringify(located)});`);
        const flatOf = (run: TextRun) => plain.get(keyOf(run)) ?? fresh.get(keyOf(run))!;
        return { runs, faces, held, sky, fresh, flatOf, stable: (await changes(page)) === before };
      };
      const fallsShort = (r: Awaited<ReturnType<typeof readHour>>) =>
        r.faces.length > 0 ||
        r.runs.some((run, i) => {
          const need = needed(run, r.held);
          const flat = r.flatOf(run);
          return flat < need || r.sky[i] < need || (run.held >= 0 && flat < Math.min(r.held[run.held].part, 4.5) - DROP);
        });
      // A page that changed while it was read (an answer drawn late, a line
      // that moved) was read across two states, and a shortfall must show in
      // a second reading to count: read again, at most twice.
      let reading = await readHour();
      for (let again = 0; again < 2 && (!reading.stable || fallsShort(reading)); again++) reading = await readHour();
      const { runs, faces, held, sky, fresh, flatOf } = reading;
      for (const [key, ratio] of fresh) plain.set(key, ratio);
      for (const f of faces) {
        const key = `${f.where} “${f.text}”`;
        if (!short.has(key)) short.set(key, `${key}: drawn with ${f.found.join(" and ")} at ${hour}:00`);
      }
      runs.forEach((run, i) => {
        const flat = flatOf(run);
        const need = needed(run, held);
        const key = `${run.where} “${run.text}”`;
        if (!lowest || sky[i] < lowest.ratio) lowest = { ratio: sky[i], text: key, sky: `${weather} at ${hour}:00` };
        const own = run.held >= 0 ? held[run.held] : null;
        if (own) {
          const seen = heldSeen.get(run.held) ?? { why: own.why, least: Infinity, most: 0 };
          heldSeen.set(run.held, { why: own.why, least: Math.min(seen.least, own.part), most: Math.max(seen.most, own.part) });
        }
        if (short.has(key)) return;
        if (own && own.part < 3 + EDGE) short.set(key, `${key}: its own colours give ${own.part.toFixed(2)}:1 on the ${ground} ground, at the edge of 3:1`);
        else if (flat < need) short.set(key, `${key}: ${flat.toFixed(2)}:1 on the plain ${ground} ground, needs ${need.toFixed(2)}:1`);
        else if (own && flat < Math.min(own.part, 4.5) - DROP)
          short.set(key, `${key}: ${flat.toFixed(2)}:1 on the plain ${ground} ground, where its own colours give ${own.part.toFixed(2)}:1`);
        else if (sky[i] < need) short.set(key, `${key}: ${sky[i].toFixed(2)}:1 under ${weather} at ${hour}:00, needs ${need.toFixed(2)}:1`);
      });
    }
  }
  await hideText(page, false);
  await cdp.detach();
  return {
    short: [...short.values()],
    lowest,
    held: [...heldSeen.values()].map((h) => `${h.why}: its own colours give ${h.least.toFixed(2)}:1 to ${h.most.toFixed(2)}:1`),
  };
}

/** What a reading of a view found. */
export interface Reading {
  /** A line for each text that fell short of what it must meet. */
  short: string[];
  /** The lowest contrast any text read at under any sky, and where. */
  lowest: { ratio: number; text: string; sky: string } | null;
  /**
   * The entries of the held list the view's texts fell under, with the
   * range their own colours give over the grounds read: each is held to
   * 3:1 at the grounds where that is under 4.5:1.
   */
  held: string[];
}
