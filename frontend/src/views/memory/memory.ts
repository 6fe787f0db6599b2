// The rules of the Memory page that need no page: which entries show and
// in what groups, how an era's dates and a source's dates read, and how
// the eras fall into their groups.
import type { Era, EraSource, EraStatus } from "../../ipc/eras";
import { MEMORY_NAMESPACES } from "../../ipc/commands";
import { dayAndMonth } from "../../lib/format";

export interface MemoryDetail {
  detail: string;
  quote: string | null;
}

export interface MemoryEntry {
  id: string;
  namespace: string;
  path: string;
  summary: string;
  updatedAt: string;
  details?: MemoryDetail[];
}

export interface MemoryGroup {
  namespace: string;
  entries: MemoryEntry[];
}

/** The entries of the four shown namespaces, one group each that has any, in the shown order. */
export function memoryGroups(entries: readonly MemoryEntry[]): MemoryGroup[] {
  return MEMORY_NAMESPACES.map((namespace) => ({
    namespace,
    entries: entries.filter((e) => e.namespace === namespace),
  })).filter((g) => g.entries.length > 0);
}

/** A list answer as entries; anything that is not a list reads as none. */
export function asList<T>(answer: unknown): T[] {
  return Array.isArray(answer) ? (answer as T[]) : [];
}

/** The details of a `memory_read` answer; none for anything else. */
export function detailsOf(answer: unknown): MemoryDetail[] {
  if (typeof answer !== "object" || answer === null) return [];
  return asList<MemoryDetail>((answer as { details?: unknown }).details);
}

const day = (text: string | null | undefined, now: Date) => dayAndMonth(text, now) || null;

/** An era's dates as its row shows them. */
export function eraRange(era: Pick<Era, "status" | "startedAt" | "latestAt" | "endedAt">, now = new Date()): string {
  const start = day(era.startedAt, now);
  const latest = day(era.latestAt, now);
  const end = day(era.endedAt, now);
  if (!start && !latest && !end) return "dates unknown";
  if (end) return `${start ?? "start unknown"} – ${end}`;
  if (era.status === "current") return start ? `since ${start}` : "dates unknown";
  return `${start ?? "unknown"} – ${latest ?? "unknown"}`;
}

/** A source conversation's dates: one day, a range, or "date unknown". */
export function sourceDates(source: Pick<EraSource, "firstMessageAt" | "lastMessageAt">, now = new Date()): string {
  const first = day(source.firstMessageAt, now);
  const last = day(source.lastMessageAt, now);
  if (!first && !last) return "date unknown";
  if (!first || !last || first === last) return (first ?? last)!;
  return `${first} – ${last}`;
}

export const conversationCount = (n: number) => (n === 1 ? "1 conversation" : `${n} conversations`);

export const ERA_GROUPS: ReadonlyArray<{ status: EraStatus; heading: string; label: string }> = [
  { status: "current", heading: "Now", label: "Current" },
  { status: "historical", heading: "Before", label: "Past" },
  { status: "unknown", heading: "Dates unknown", label: "Undated" },
];

/** The eras by group, in the order Now, Before, Dates unknown; a group without eras is left out. */
export function eraGroups(eras: readonly Era[]): Array<{ heading: string; eras: Era[] }> {
  return ERA_GROUPS.map((g) => ({ heading: g.heading, eras: eras.filter((e) => e.status === g.status) })).filter(
    (g) => g.eras.length > 0,
  );
}

/** "Current", "Past" or "Undated", by the era's status. */
export const statusLabel = (status: string) =>
  ERA_GROUPS.find((g) => g.status === status)?.label ?? "Undated";

/** The text an era ruling's failure shows. */
export const ruleFailure = (e: unknown) => (typeof e === "string" && e.trim() ? e : "That did not save. Nothing changed.");
