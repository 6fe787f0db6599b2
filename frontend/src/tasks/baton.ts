// The hand-over one run leaves for the next, as the run assessment gives it
// and as a chain context stores it (JSON text).

export interface Baton {
  did: string;
  found: string;
  blocked?: string | null;
  nextAction: string;
  composed?: unknown;
}

/** A stored baton: a JSON object (not an array) whose `nextAction` is text; anything else is none. */
export function readBaton(text: string | null | undefined): Baton | null {
  if (typeof text !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  return typeof (value as { nextAction?: unknown }).nextAction === "string" ? (value as Baton) : null;
}
