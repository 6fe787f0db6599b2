// Whether what the keyboard reaches can be seen: a walk with Tab over the
// window that notes each control taking the focus unseen.
import type { Page } from "@playwright/test";
import { expect } from "./fixtures";

/**
 * Presses Tab until the focus comes back round (at most `limit` times) and
 * returns every control that took the focus without being seen at that
 * moment: transparent or faded (by itself or what holds it), outside the
 * window or the box that clips it, or under another element.
 */
export async function unseenStops(page: Page, limit = 80): Promise<string[]> {
  const unseen: string[] = [];
  let first: string | null = null;
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press("Tab");
    const stop = await page.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      if (!el || el === document.body) return null;
      const id = `${el.tagName.toLowerCase()}.${[...el.classList].join(".")} “${(el.textContent ?? el.getAttribute("aria-label") ?? "").trim().slice(0, 40)}”`;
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
      return { id, why: why.join(", ") };
    });
    if (!stop) continue;
    if (stop.id === first) break;
    first ??= stop.id;
    if (stop.why) unseen.push(`${stop.id}: ${stop.why}`);
  }
  return unseen;
}

/** Waits until the view has risen into place: no entrance runs any more. */
export const settled = (page: Page) =>
  expect
    .poll(() =>
      page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running" && Number.isFinite(a.effect?.getComputedTiming().endTime)).length),
    )
    .toBe(0);

