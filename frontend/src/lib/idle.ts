/**
 * Runs `f` once the page is idle, at the latest after `timeout` ms, or after
 * `fallback` ms where the browser has no idle callbacks. Returns what cancels
 * it.
 */
export function whenIdle(f: () => void, timeout: number, fallback = 0): () => void {
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback(() => f(), { timeout });
    return () => cancelIdleCallback(id);
  }
  const t = setTimeout(f, fallback);
  return () => clearTimeout(t);
}
