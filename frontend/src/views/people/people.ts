// The rules of the People page that need no page: a cloud contact as the
// page uses it, quiet and drift, rings and radii, which contacts show, the
// links between colleagues, ages, initials and the index's order.

export type Strength = "strong" | "medium" | "weak" | "new" | "automated";
export type Band = "all" | "strong" | "medium" | "weak" | "new";
export type Source = "email" | "slack" | "manual" | "calendar";
export type Enrichment = "enriched" | "pending" | "failed" | "none";

export interface Contact {
  id: string;
  name: string;
  role: string;
  company: string;
  strength: Strength;
  kind: "person" | "automated";
  daysAgo: number;
  source: Source;
  enrichmentStatus: Enrichment;
  interactions: number | null;
  note: string;
}

const STRENGTHS: readonly string[] = ["strong", "medium", "weak", "automated"];
const SOURCES: readonly string[] = ["email", "slack", "manual", "calendar"];
const DAY = 86_400_000;

const text = (v: unknown) => (typeof v === "string" ? v : "");

function daysSince(stamp: unknown, now: Date): number | null {
  if (typeof stamp !== "string" || !stamp) return null;
  const t = Date.parse(stamp);
  if (Number.isNaN(t)) return null;
  return Math.max(0, Math.floor((now.getTime() - t) / DAY));
}

/** A cloud contact record as the page uses it. */
export function toContact(raw: Record<string, unknown>, now = new Date()): Contact {
  const strength = (STRENGTHS.includes(text(raw.relationship_strength)) ? raw.relationship_strength : "new") as Strength;
  const status = text(raw.enrichment_status);
  const count = raw.email_count;
  return {
    id: text(raw.id),
    name: text(raw.name).trim() || text(raw.email) || text(raw.id),
    role: text(raw.role),
    company: text(raw.company),
    strength,
    kind: strength === "automated" ? "automated" : "person",
    daysAgo: daysSince(raw.last_interaction_at, now) ?? daysSince(raw.created_at, now) ?? 0,
    source: (SOURCES.includes(text(raw.source)) ? raw.source : "email") as Source,
    enrichmentStatus: status === "completed" ? "enriched" : status === "pending" || status === "failed" ? status : "none",
    interactions: typeof count === "number" && Number.isFinite(count) ? count : null,
    note: text(raw.headline).trim(),
  };
}

/** Days of silence after which a contact of this strength has gone quiet. */
export const QUIET_AFTER: Readonly<Partial<Record<Strength, number>>> = { strong: 14, medium: 21, weak: 60 };

export function isQuiet(c: Pick<Contact, "strength" | "daysAgo">): boolean {
  const t = QUIET_AFTER[c.strength];
  return t !== undefined && c.daysAgo >= t;
}

/** How far out of its ring silence has moved a contact: 0 to 1. */
export function drift(c: Pick<Contact, "strength" | "daysAgo">): number {
  const t = QUIET_AFTER[c.strength];
  return t === undefined ? 0 : Math.min(1, c.daysAgo / (2 * t));
}

/** Each strength's ring, inner and outer, as fractions of the ring unit. */
export const RINGS: Readonly<Record<Strength, readonly [number, number]>> = {
  strong: [0.2, 0.34],
  medium: [0.44, 0.58],
  weak: [0.66, 0.8],
  new: [0.88, 0.98],
  automated: [0.88, 0.98],
};

export function targetRadius(c: Pick<Contact, "strength" | "daysAgo">, unit: number): number {
  const [inner, outer] = RINGS[c.strength];
  return (inner + (outer - inner) * drift(c)) * unit;
}

export function dotRadius(c: Pick<Contact, "interactions">): number {
  if (c.interactions === null) return 11;
  return 7 + Math.min(11, 2.2 * Math.log2(c.interactions + 1));
}

/** "today", "{n}d", "{n}w", "{n}mo". */
export function age(days: number): string {
  if (days < 1) return "today";
  if (days < 7) return `${days}d`;
  if (days < 56) return `${Math.round(days / 7)}w`;
  return `${Math.round(days / 30)}mo`;
}

/** One word: its first two letters; else the first letters of the first and last words. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "";
  if (words.length === 1) return Array.from(words[0]).slice(0, 2).join("").toUpperCase();
  return (Array.from(words[0])[0] + Array.from(words[words.length - 1])[0]).toUpperCase();
}

/** What a node says to assistive technology. */
export function nodeLabel(c: Contact): string {
  return `${c.name}, ${c.strength}${isQuiet(c) ? ", gone quiet" : ""}, last touch ${age(c.daysAgo)}`;
}

/** "{role} · {company} · {age}", leaving out what is missing. */
export function roleLine(c: Pick<Contact, "role" | "company">, ...more: string[]): string {
  return [c.role, c.company, ...more].filter((s) => s.trim() !== "").join(" · ");
}

export interface Filter {
  automated: boolean;
  band: Band;
  search: string;
}

/** The contacts before band and search: people, or everyone with the automated shown. */
export const people = (all: readonly Contact[], automated: boolean) =>
  automated ? [...all] : all.filter((c) => c.kind === "person");

function matches(c: Contact, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return [c.name, c.role, c.company].some((f) => f.toLowerCase().includes(q));
}

export function shownContacts(all: readonly Contact[], f: Filter): Contact[] {
  return people(all, f.automated).filter((c) => (f.band === "all" || c.strength === f.band) && matches(c, f.search));
}

export const BANDS: readonly Band[] = ["all", "strong", "medium", "weak", "new"];

/** Each band's count over the contacts shown before band and search. */
export function bandCounts(all: readonly Contact[], automated: boolean): Record<Band, number> {
  const before = people(all, automated);
  const counts = { all: before.length, strong: 0, medium: 0, weak: 0, new: 0 } as Record<Band, number>;
  for (const c of before) if (c.strength !== "automated") counts[c.strength]++;
  return counts;
}

export interface Link {
  source: string;
  target: string;
}

const NO_COMPANY = new Set(["Independent", "Stealth"]);
export const LINKS_PER_COMPANY = 8;

/** People of one company, each linked to the next in list order, at most 8 links a company. */
export function companyLinks(all: readonly Contact[]): Link[] {
  const groups = new Map<string, Contact[]>();
  for (const c of all) {
    if (c.kind !== "person" || NO_COMPANY.has(c.company)) continue;
    const g = groups.get(c.company);
    if (g) g.push(c);
    else groups.set(c.company, [c]);
  }
  const links: Link[] = [];
  const seen = new Set<string>();
  for (const g of groups.values()) {
    let made = 0;
    for (let i = 0; i + 1 < g.length && made < LINKS_PER_COMPANY; i++) {
      const [a, b] = [g[i].id, g[i + 1].id];
      const key = a < b ? `${a}\n${b}` : `${b}\n${a}`;
      if (a === b || seen.has(key)) continue;
      seen.add(key);
      links.push({ source: a, target: b });
      made++;
    }
  }
  return links;
}

/** The links whose two ends are both shown. */
export function drawnLinks(links: readonly Link[], shown: readonly Contact[]): Link[] {
  const ids = new Set(shown.map((c) => c.id));
  return links.filter((l) => ids.has(l.source) && ids.has(l.target));
}

const lastWord = (name: string) => {
  const words = name.trim().split(/\s+/).filter(Boolean);
  return words[words.length - 1] ?? "";
};

/** The index's sort key: the name's last word, upper-cased. */
export const sortKey = (name: string) => lastWord(name).toUpperCase();

/** The name surname first: "{last word}, {the other words}"; a single word unchanged. */
export function surnameFirst(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length < 2) return name.trim();
  return `${words[words.length - 1]}, ${words.slice(0, -1).join(" ")}`;
}

/** The letter a sort key files under: A to Z, else "#". */
export function letterOf(key: string): string {
  const first = key.charAt(0);
  return first >= "A" && first <= "Z" ? first : "#";
}

export interface IndexGroup {
  letter: string;
  contacts: Contact[];
}

/** The contacts sorted by their sort key and grouped by its letter, in the order the groups first appear. */
export function indexGroups(shown: readonly Contact[]): IndexGroup[] {
  const sorted = [...shown].sort((a, b) => {
    const ka = sortKey(a.name);
    const kb = sortKey(b.name);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
  });
  // One group a letter, even where keys of "#" sort on both sides of the letters.
  const groups = new Map<string, Contact[]>();
  for (const c of sorted) {
    const letter = letterOf(sortKey(c.name));
    const g = groups.get(letter);
    if (g) g.push(c);
    else groups.set(letter, [c]);
  }
  return [...groups].map(([letter, contacts]) => ({ letter, contacts }));
}

/** The index's count of a contact and how it is marked. */
export function indexCount(c: Contact): { text: string; mark: "new" | "quiet" | "plain" } {
  if (c.strength === "new") return { text: "new", mark: "new" };
  return {
    text: c.interactions === null ? "" : String(c.interactions),
    mark: isQuiet(c) && c.strength !== "weak" ? "quiet" : "plain",
  };
}

export const LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ".split("");

/** The lens kept under this key: the text "index" selects the index, anything else the orbit. */
export const LENS_KEY = "ovel.contacts.lens";
export type Lens = "orbit" | "index";

export function readLens(): Lens {
  try {
    return window.localStorage.getItem(LENS_KEY) === "index" ? "index" : "orbit";
  } catch {
    return "orbit";
  }
}

export function writeLens(lens: Lens): void {
  try {
    window.localStorage.setItem(LENS_KEY, lens);
  } catch {
    // The lens lives on in memory for this run.
  }
}
