// Keeping the keyboard focus where the founder's work goes on. When a view
// replaces what held the focus (a list by the item it opened, a row by the
// list without it), the browser drops the focus to the page itself, and the
// next Tab starts again from the top of the window.

/** True when nothing holds the focus: what had it has gone, or nothing was given it. */
export function focusLost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}

/** Focuses the first element that is there, in order; false when none is. */
export function focusFirst(...candidates: Array<HTMLElement | null | undefined>): boolean {
  const el = candidates.find((c): c is HTMLElement => !!c && c.isConnected);
  el?.focus();
  return !!el;
}
