// The pure rules of the Personalization section: reading an answer of the
// one shape it may have, and when two preference sets are the same.
import type { Avoid, Length, PersonalPrefs, Tone, Trait } from "../../ipc/personal";

export const TONES: ReadonlyArray<{ id: Tone; label: string }> = [
  { id: "default", label: "Default" },
  { id: "direct", label: "Direct" },
  { id: "warm", label: "Warm" },
  { id: "formal", label: "Formal" },
  { id: "playful", label: "Playful" },
];
export const LENGTHS: ReadonlyArray<{ id: Length; label: string }> = [
  { id: "default", label: "Default" },
  { id: "brief", label: "Brief" },
  { id: "thorough", label: "Thorough" },
];
export const TRAITS: ReadonlyArray<{ id: Trait; label: string }> = [
  { id: "candid", label: "Candid" },
  { id: "skeptical", label: "Double-checks" },
  { id: "humor", label: "Humour" },
  { id: "forward_looking", label: "Forward-looking" },
  { id: "encouraging", label: "Encouraging" },
  { id: "plain", label: "Plain words" },
];
export const AVOIDS: ReadonlyArray<{ id: Avoid; label: string }> = [
  { id: "em_dashes", label: "Em dashes" },
  { id: "emoji", label: "Emoji" },
  { id: "closing_questions", label: "Suggested follow-ups" },
];

export const DEFAULT_PREFS: PersonalPrefs = {
  callMe: "",
  tone: "default",
  length: "default",
  traits: [],
  avoid: [],
  instructions: "",
};

export interface PersonalAnswer {
  prefs: PersonalPrefs;
  block: string | null;
}

const among = <T extends string>(list: ReadonlyArray<{ id: T }>, v: unknown): v is T =>
  typeof v === "string" && list.some((x) => x.id === v);
const allAmong = <T extends string>(list: ReadonlyArray<{ id: T }>, v: unknown): v is T[] =>
  Array.isArray(v) && v.every((x) => among(list, x));

/** The answer when it has the one shape it may have; null otherwise. */
export function readPersonal(v: unknown): PersonalAnswer | null {
  if (typeof v !== "object" || v === null) return null;
  const p = (v as { prefs?: unknown }).prefs as Record<string, unknown> | undefined;
  if (typeof p !== "object" || p === null) return null;
  if (typeof p.callMe !== "string" || typeof p.instructions !== "string") return null;
  if (!among(TONES, p.tone) || !among(LENGTHS, p.length)) return null;
  if (!allAmong(TRAITS, p.traits) || !allAmong(AVOIDS, p.avoid)) return null;
  const block = (v as { block?: unknown }).block;
  return {
    prefs: { callMe: p.callMe, tone: p.tone, length: p.length, traits: [...p.traits], avoid: [...p.avoid], instructions: p.instructions },
    block: typeof block === "string" ? block : null,
  };
}

const sameMembers = (a: readonly string[], b: readonly string[]) => {
  const x = new Set(a);
  const y = new Set(b);
  return x.size === y.size && [...x].every((m) => y.has(m));
};

/** Equal fields, with traits and avoid compared as sets. */
export function samePrefs(a: PersonalPrefs, b: PersonalPrefs): boolean {
  return (
    a.callMe === b.callMe &&
    a.tone === b.tone &&
    a.length === b.length &&
    a.instructions === b.instructions &&
    sameMembers(a.traits, b.traits) &&
    sameMembers(a.avoid, b.avoid)
  );
}

/** The list with `item` added, or removed when it was there. */
export function toggled<T>(list: readonly T[], item: T): T[] {
  return list.includes(item) ? list.filter((x) => x !== item) : [...list, item];
}
