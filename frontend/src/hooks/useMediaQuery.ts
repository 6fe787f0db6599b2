// Whether a media query matches, following its changes: the window's width
// for a narrow layout, or the founder's preference for reduced motion.
import { useCallback, useSyncExternalStore } from "react";

function list(query: string): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia(query) : null;
}

export function useMediaQuery(query: string): boolean {
  const subscribe = useCallback(
    (onChange: () => void) => {
      const mql = list(query);
      mql?.addEventListener("change", onChange);
      return () => mql?.removeEventListener("change", onChange);
    },
    [query],
  );
  const get = () => list(query)?.matches ?? false;
  return useSyncExternalStore(subscribe, get, get);
}

export const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";
