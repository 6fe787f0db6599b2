// The pure rules of the Your data section: the lines of a mail sync and of a
// summary run, as they go and when they end, and the usage record's
// durations.

export interface IndexStats {
  messages: number;
  bodiesOnlyHere: number;
  chains: number;
  summarisedChains: number;
  bytes: number;
  lastTrouble: string | null;
}

type Event = Record<string, unknown>;
const n = (v: unknown) => (typeof v === "number" ? v : 0);

export type Step = { progress: string } | { trouble: string } | null;

/** What one mail sync event changes: the progress line, or the trouble line. */
export function syncStep(e: Event): Step {
  switch (e.kind) {
    case "page":
      return { progress: `page ${n(e.page)} — ${n(e.inserted)} new, ${n(e.updated)} updated` };
    case "body":
      return { progress: `keeping message ${n(e.fetched)} of ${n(e.of)}` };
    case "chains":
      return { progress: `grouped into ${n(e.chains)} conversations` };
    case "trouble":
      return { trouble: `${String(e.step ?? "")}: ${String(e.message ?? "")}` };
    default:
      return null;
  }
}

export function syncResult(r: Event): string {
  const parts = [`${n(r.inserted)} new, ${n(r.updated)} updated`];
  if (n(r.bodiesRescued) > 0) parts.push(`${n(r.bodiesRescued)} kept before Ovel deletes them`);
  parts.push(`${n(r.chains)} conversations`);
  if (r.truncated === true) parts.push("more to read — run it again");
  return parts.join(" · ");
}

/** What one summary event changes. */
export function summaryStep(e: Event): Step {
  switch (e.kind) {
    case "started":
      return { progress: `${n(e.chains)} conversations to read` };
    case "chain":
      return { progress: `${n(e.done)} of ${n(e.of)} — ${typeof e.title === "string" && e.title ? e.title : String(e.id ?? "")}` };
    case "trouble":
      return { trouble: String(e.message ?? "") };
    default:
      return null;
  }
}

export function summaryResult(r: Event): string {
  const parts = [`${n(r.summarised)} summarised`];
  if (n(r.starved) > 0) parts.push(`${n(r.starved)} too thin to summarise`);
  if (n(r.sentencesDropped) > 0) parts.push(`${n(r.sentencesDropped)} line(s) dropped for dates not in the messages`);
  if (n(r.failed) > 0) parts.push(`${n(r.failed)} failed`);
  return parts.join(" · ");
}

/** Nothing for none; "850ms", "1.5s", "2m". */
export function usageDuration(ms: number | null | undefined): string {
  if (ms === null || ms === undefined) return "";
  if (ms < 1000) return `${Math.round(ms)}ms`;
  if (ms < 60_000) return `${(ms / 1000).toFixed(1)}s`;
  return `${Math.floor(ms / 60_000)}m`;
}

export function readStats(v: unknown): IndexStats | null {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  return {
    messages: n(o.messages),
    bodiesOnlyHere: n(o.bodiesOnlyHere),
    chains: n(o.chains),
    summarisedChains: n(o.summarisedChains),
    bytes: n(o.bytes),
    lastTrouble: typeof o.lastTrouble === "string" && o.lastTrouble ? o.lastTrouble : null,
  };
}
