// Whether what the keyboard reaches can be seen: a walk with Tab over the
// window that notes each control taking the focus, and each one taking it
// unseen.
import type { Page } from "@playwright/test";
import { expect } from "./fixtures";

/** What a walk with Tab met: every control's name, and those met unseen with why. */
export interface TabWalk {
  /** The name of each control that took the focus, in order: its label, else its text. */
  met: string[];
  unseen: string[];
}

/**
 * Presses Tab until the focus comes back round (at most `limit` times) and
 * returns every control that took the focus, and every one that took it
 * without being seen at that moment: transparent or faded (by itself or what
 * holds it), outside the window or the box that clips it, or under another
 * element. A control the keyboard cannot reach is in neither list, so a
 * caller names the ones that must be met (see `unmet`).
 */
export async function tabWalk(page: Page, limit = 80): Promise<TabWalk> {
  const met: string[] = [];
  const unseen: string[] = [];
  // The walk is round when the first control it met has the focus again: that
  // element itself, not one named the same (the rail's "Calendar" and the
  // mail page's, say), which would end the walk halfway.
  const start = await page.evaluateHandle(() => ({ first: null as Element | null }));
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press("Tab");
    const stop = await page.evaluate((walk) => {
      const el = document.activeElement as HTMLElement | null;
      if (!el || el === document.body) return null;
      if (walk.first === el) return "round";
      walk.first ??= el;
      const text = (el.textContent ?? "").trim();
      const label = el.getAttribute("aria-label") ?? (el as HTMLInputElement).labels?.[0]?.textContent;
      const labelled = (label ?? "").trim();
      const name = labelled || text;
      const id = `${el.tagName.toLowerCase()}.${[...el.classList].join(".")} “${(text || labelled).slice(0, 40)}”`;
      let opacity = 1;
      for (let e: Element | null = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      const box = el.getBoundingClientRect();
      let clip = { l: 0, t: 0, r: innerWidth, b: innerHeight };
      for (let e: Element | null = el.parentElement; e && e !== document.documentElement; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.overflowX === "visible" && s.overflowY === "visible") continue;
        const b = e.getBoundingClientRect();
        clip = { l: Math.max(clip.l, b.left), t: Math.max(clip.t, b.top), r: Math.min(clip.r, b.right), b: Math.min(clip.b, b.bottom) };
      }
      const inside = box.width > 0 && box.height > 0 && box.left >= clip.l - 1 && box.right <= clip.r + 1 && box.top >= clip.t - 1 && box.bottom <= clip.b + 1;
      const hit = inside ? document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) : null;
      const why = [
        opacity < 0.99 && `at opacity ${opacity.toFixed(2)}`,
        getComputedStyle(el).visibility !== "visible" && "hidden",
        !inside && "outside what shows",
        inside && !(hit && (hit === el || el.contains(hit))) && `under ${hit?.className || hit?.tagName}`,
      ].filter(Boolean);
      return { id, name, why: why.join(", ") };
    }, start);
    if (!stop) continue;
    if (stop === "round") break;
    met.push(stop.name);
    if (stop.why) unseen.push(`${stop.id}: ${stop.why}`);
  }
  await start.dispose();
  return { met, unseen };
}

/**
 * The controls of `required` the walk did not meet: each is a name, or a
 * pattern for one, that some control the walk met must have.
 */
export function unmet(walk: TabWalk, required: ReadonlyArray<string | RegExp>): string[] {
  const has = (r: string | RegExp) => walk.met.some((name) => (typeof r === "string" ? name === r : r.test(name)));
  return required.filter((r) => !has(r)).map(String);
}

/** Waits until the view has risen into place: no entrance runs any more. */
export const settled = (page: Page) =>
  expect
    .poll(() =>
      page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running" && Number.isFinite(a.effect?.getComputedTiming().endTime)).length),
    )
    .toBe(0);

