// The frame's keys, caught on the document before any view sees them:
// Control-K or Command-K toggles the palette everywhere; Escape takes the
// focus out of a text field, except inside a dialog or a drawing board,
// which handle Escape themselves.
import { useEffect, useRef } from "react";
import { anyDialogOpen } from "../components/Modal";

/** Marks the drawing board's element; Escape there is the board's. */
export const DRAWING_ATTRIBUTE = "data-drawing";

export function useFrameKeys(togglePalette: () => void): void {
  const toggle = useRef(togglePalette);
  toggle.current = togglePalette;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === "k") {
        e.preventDefault();
        toggle.current();
        return;
      }
      if (e.key !== "Escape") return;
      if (anyDialogOpen()) return;
      const target = e.target instanceof Element ? e.target : null;
      if (target?.closest(`[${DRAWING_ATTRIBUTE}]`)) return;
      e.preventDefault();
      const focused = document.activeElement;
      if (focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement) focused.blur();
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, []);
}
