// Keeping the reader's place while rows come in above it. When what a list
// shows changes (new mail read in, earlier messages paged in above), the
// rows below the change would move down by what was added, and the one the
// founder was reading would leave the screen. Before the new rows are
// drawn, the rows then in view are noted with their distance from the top
// of the box that scrolls; once drawn, the box is scrolled so that the
// first of them still there stands where it stood. The next ones are noted
// too because the first may be replaced itself: a conversation's row is
// drawn anew when mail arrives in it.
//
// An engine that anchors scrolling itself (Chromium) has kept the rows in
// place already when they are measured again, and nothing more moves; the
// one the program ships in (WebKitGTK) does not.
import { useLayoutEffect, useRef, type RefObject } from "react";

interface Noted {
  key: string;
  top: number;
}

interface Place {
  box: HTMLElement;
  rows: Noted[];
}

/** How many rows from the first in view are noted. */
const NOTED = 8;

/** The nearest box around `el` that scrolls vertically, or null. */
export function scrollingBox(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === "auto" || y === "scroll") return p;
  }
  return null;
}

function note(root: HTMLElement, selector: string, attribute: string, atTop: boolean): Place | null {
  const box = scrollingBox(root);
  if (!box || (!atTop && box.scrollTop <= 0)) return null;
  const top = box.getBoundingClientRect().top;
  const rows: Noted[] = [];
  for (const el of root.querySelectorAll<HTMLElement>(selector)) {
    const r = el.getBoundingClientRect();
    if (rows.length === 0 && r.bottom <= top) continue;
    const key = el.getAttribute(attribute);
    if (key) rows.push({ key, top: r.top - top });
    if (rows.length === NOTED) break;
  }
  return rows.length > 0 ? { box, rows } : null;
}

function restore(root: HTMLElement, selector: string, attribute: string, place: Place): void {
  const top = place.box.getBoundingClientRect().top;
  for (const { key, top: was } of place.rows) {
    const el = root.querySelector<HTMLElement>(`${selector}[${attribute}="${CSS.escape(key)}"]`);
    if (!el) continue;
    const moved = el.getBoundingClientRect().top - top - was;
    if (moved !== 0) place.box.scrollTop += moved;
    return;
  }
}

/**
 * Keeps the rows matching `selector` inside `root` in place across a change
 * of `change`, each row known by its `attribute`. With `atTop` false a box
 * scrolled to its very top is left alone: there the founder sees what came.
 */
export function useKeptPlace(
  root: RefObject<HTMLElement | null>,
  selector: string,
  attribute: string,
  change: unknown,
  atTop: boolean,
): void {
  const last = useRef(change);
  const place = useRef<Place | null>(null);
  // Noted while the page still shows the rows before the change: this runs
  // as the change is drawn, before the new rows reach the page.
  if (last.current !== change) {
    last.current = change;
    place.current = root.current ? note(root.current, selector, attribute, atTop) : null;
  }
  useLayoutEffect(() => {
    const p = place.current;
    place.current = null;
    if (p && root.current) restore(root.current, selector, attribute, p);
  }, [change, root, selector, attribute]);
}
