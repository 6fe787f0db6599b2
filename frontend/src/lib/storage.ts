// The front end's local storage: JSON text under "ovel." + a name. A value
// that is missing or does not parse reads as the caller's default, and a
// failed write (storage full or refused) is ignored.

const PREFIX = "ovel.";

export function readStored<T>(name: string, fallback: T): T {
  try {
    const text = window.localStorage.getItem(PREFIX + name);
    if (text === null) return fallback;
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function writeStored(name: string, value: unknown): void {
  try {
    window.localStorage.setItem(PREFIX + name, JSON.stringify(value));
  } catch {
    // Nothing to do: the value lives on in memory for this run.
  }
}

export function removeStored(name: string): void {
  try {
    window.localStorage.removeItem(PREFIX + name);
  } catch {
    // As for writes.
  }
}
