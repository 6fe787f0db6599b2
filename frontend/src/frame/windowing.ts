// The window's own behaviour on the frame: drag regions that move the
// window, and the scroll lock of elements that must not scroll.
import { useEffect } from "react";
import { invoke } from "../ipc/client";

/** Marks an element by which the window can be dragged; its children do not count. */
export const DRAG_REGION = { "data-drag-region": "" } as const;

/**
 * A left press whose target is itself a marked element starts dragging the
 * window; a double click there toggles maximisation when the button comes up
 * where it went down.
 */
export function useDragRegions(): void {
  useEffect(() => {
    let pressed: { x: number; y: number } | null = null;
    const marked = (e: MouseEvent) => e.target instanceof Element && e.target.hasAttribute("data-drag-region");
    const down = (e: MouseEvent) => {
      pressed = null;
      if (e.button !== 0 || !marked(e)) return;
      e.preventDefault();
      if (e.detail >= 2) pressed = { x: e.screenX, y: e.screenY };
      else invoke("plugin:window|start_dragging").catch(() => {});
    };
    const up = (e: MouseEvent) => {
      const at = pressed;
      pressed = null;
      if (at && e.button === 0 && marked(e) && at.x === e.screenX && at.y === e.screenY)
        invoke("plugin:window|internal_toggle_maximize").catch(() => {});
    };
    document.addEventListener("mousedown", down);
    document.addEventListener("mouseup", up);
    return () => {
      document.removeEventListener("mousedown", down);
      document.removeEventListener("mouseup", up);
    };
  }, []);
}

const LOCKED = [".dayline", ".app", ".colscroll"];

/**
 * Puts back to the top left any of the frame's elements present now that
 * scrolls although its style does not let it (a focused element or a
 * scrolled-into-view target can move such a box). Elements that appear
 * later are left alone. Returns the removal of the listeners.
 */
export function lockScrolling(root: ParentNode = document): () => void {
  const removals: Array<() => void> = [];
  for (const el of root.querySelectorAll<HTMLElement>(LOCKED.join(","))) {
    const onScroll = () => {
      const y = getComputedStyle(el).overflowY;
      if (y !== "auto" && y !== "scroll" && (el.scrollTop !== 0 || el.scrollLeft !== 0)) el.scrollTo(0, 0);
    };
    el.addEventListener("scroll", onScroll);
    removals.push(() => el.removeEventListener("scroll", onScroll));
  }
  return () => removals.forEach((r) => r());
}
