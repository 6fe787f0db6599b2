// The day page's rules: the coverage note under a brief, the local page's
// sentence and line, the rows of the day spine and its closing strip. Pure;
// the page draws what these return.
import { clockTime, relativePast, shorten, type Piece } from "../../lib/format";
import { deadlineShort, fromFounder, plural, whoseMove, type LedgerEntry } from "../../lib/ledger";

const COVERAGE: ReadonlyArray<[string, string]> = [
  ["owed", "what is owed"],
  ["mail", "mail"],
  ["calendar", "calendar"],
  ["tasks", "tasks"],
];

const STATES: Record<string, string> = {
  partial: "partly read",
  stale: "not read since yesterday",
  unavailable: "couldn’t be read",
  not_checked: "not read",
};

/** "Not everything was read …", or null when every part present was read in full. */
export function coverageNote(coverage: unknown): string | null {
  if (typeof coverage !== "object" || coverage === null) return null;
  const c = coverage as Record<string, { reading?: unknown; reason?: unknown } | undefined>;
  const phrases: string[] = [];
  for (const [key, name] of COVERAGE) {
    const part = c[key];
    if (!part || typeof part !== "object" || part.reading === "complete") continue;
    const state = STATES[String(part.reading)] ?? String(part.reading);
    const reason = typeof part.reason === "string" && part.reason ? ` (${part.reason})` : "";
    phrases.push(`${name} ${state}${reason}`);
  }
  return phrases.length ? `Not everything was read for this brief: ${phrases.join("; ")}.` : null;
}

export interface BriefStamp {
  generated_at: string;
  for_date: string;
  is_today: boolean;
}

/**
 * The mark under the brief: when today's was written ("this morning" only
 * for a brief written before noon, "today" after), else which day's it is.
 */
export function briefMark(brief: BriefStamp): { text: string; stale: boolean } {
  if (!brief.is_today) return { text: `Ovel hasn’t written today’s yet — this is the brief for ${brief.for_date}`, stale: true };
  const at = new Date(brief.generated_at);
  const part = !Number.isNaN(at.getTime()) && at.getHours() >= 12 ? "today" : "this morning";
  return { text: `Written ${clockTime(brief.generated_at)} ${part}`, stale: false };
}

export interface BriefRun {
  lastRunAt?: string | null;
  lastOk?: boolean | null;
  /** Its last outcome was worked out before the mail now here, or failed on a model server that answers again. */
  stale?: boolean;
}

export const BRIEF_FOLLOWS = "Ovel is reading your new mail; the brief follows.";

/**
 * Whether the brief shown waits for a new one over the mail that came since
 * it: the brief pass's last run, which that mail overtook, wrote it (a brief
 * from another computer written after that run is the new one). A run that
 * failed is left out: it may be overtaken only by the model server answering
 * again, which is no new mail.
 */
export function briefFollows(brief: BriefStamp, run: BriefRun | null): boolean {
  if (!run?.stale || run.lastOk === false || !run.lastRunAt) return false;
  const written = Date.parse(brief.generated_at);
  const ran = Date.parse(run.lastRunAt);
  return !Number.isNaN(written) && !Number.isNaN(ran) && written <= ran;
}

export interface Stats {
  chains: number;
  read: number;
  /**
   * The conversations Ovel reads (the Mail page's "Read by Ovel": those with
   * mail from a person, or an alert, with its text here), when the mail
   * progress of a mailbox is known; `read` is then its done count.
   */
  readable?: number | null;
}

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

const isCount = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The reading stage of the `mail_progress` answer of a mailbox; null without one. */
function readingStage(progress: unknown): { done: number; total: number } | null {
  if (typeof progress !== "object" || progress === null) return null;
  const p = progress as { account?: unknown; read?: { done?: unknown; total?: unknown } | null };
  if (typeof p.account !== "string" || !p.read || !isCount(p.read.done) || !isCount(p.read.total)) return null;
  return { done: p.read.done, total: p.read.total };
}

/**
 * The statistics of the index, or null for anything that is not an object.
 * With the `mail_progress` answer of a mailbox, what is read is counted as
 * the Mail page counts it, so the two pages tell one figure.
 */
export function readStats(v: unknown, progress: unknown = null): Stats | null {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return null;
  const o = v as { chains?: unknown; extractedChains?: unknown };
  const stage = readingStage(progress);
  return {
    chains: count(o.chains),
    read: stage ? stage.done : count(o.extractedChains),
    readable: stage ? stage.total : null,
  };
}

export interface LocalCounts {
  open?: number;
  mine?: number;
  suggested?: number;
}

/** The local page's sentence: plain text, then the emphasised part. */
export function localSentence(loading: boolean, stats: Stats | null, counts: LocalCounts | null): Piece[] {
  const say = (text: string, strong = "") => [{ text, strong: false }, ...(strong ? [{ text: strong, strong: true }] : [])];
  if (loading) return say("Reading your index…");
  if (stats && stats.chains === 0) return say("No mail on this machine yet.");
  if (counts) {
    const open = count(counts.open);
    const mine = count(counts.mine);
    if (open === 0) return say("Nothing is waiting on you. ", "Ovel found nothing your mail asks of you.");
    const asks = open === 1 ? `${open} ask from your mail is open. ` : `${open} asks from your mail are open. `;
    if (mine === 0) return say(asks, "None of them are yours.");
    return say(asks, mine === 1 ? `${mine} is your move.` : `${mine} are your move.`);
  }
  const n = stats?.chains ?? 0;
  return say(`${plural(n, "conversation", "conversations")} on this machine. `, `Ovel has read ${stats?.read ?? 0}.`);
}

/** The line under it: plain text, then the bold part. */
export function localLine(loading: boolean, stats: Stats | null): Piece[] {
  if (loading) return [{ text: "From the index on this machine.", strong: false }];
  const bold = { text: "Nothing leaves it.", strong: true };
  if (stats && stats.chains === 0)
    return [{ text: "Connect a mailbox and Ovel will read it here, with the model on this machine. ", strong: false }, bold];
  const n = stats?.chains ?? 0;
  return [
    { text: `${plural(n, "conversation", "conversations")} in the index on this machine, ${stats?.read ?? 0} of them read. `, strong: false },
    bold,
  ];
}

/** The count that offers "See suggestions". */
export const suggestedCount = (c: LocalCounts | null) => count(c?.suggested ?? c?.open ?? 0);

export interface Draft {
  obligationId: string;
  state?: string | null;
  toEmail?: string | null;
  /** The name the recipient goes by in the conversation, when known. */
  toName?: string | null;
  subject?: string | null;
}

export interface Chain {
  id: string;
  title?: string | null;
  lastMessageAt?: string | null;
  summary?: string | null;
  messageCount?: number | null;
}

export type SpineRow =
  | { kind: "reply"; key: string; tag: string; title: string; detail: string; note: string; action: "Review"; to: "suggested" }
  | { kind: "ask"; key: string; tag: string; title: string; detail: string; note: string; action: "Open"; to: "suggested" }
  | { kind: "chain"; key: string; tag: string; title: string; detail: string; note: string; action: "Read"; to: "mail" };

const READY = 3;
const REPLIES_AND_ASKS = 4;
const ROWS = 6;

/**
 * Ready replies, then the founder's open asks, then recent conversations. A
 * reply is named by the person it goes to, as mail names them; an ask read
 * from the founder's own mail (`owners`, in lower case) is their promise.
 */
export function spineRows(
  drafts: readonly Draft[],
  ledger: readonly LedgerEntry[],
  chains: readonly Chain[],
  owners: readonly string[],
): SpineRow[] {
  const rows: SpineRow[] = [];
  const replied = new Set<string>();
  for (const d of drafts.slice(0, READY)) {
    replied.add(d.obligationId);
    rows.push({
      kind: "reply",
      key: `r-${d.obligationId}`,
      tag: "ready",
      title: `Reply to ${d.toName?.trim() || d.toEmail || "the sender"}`,
      detail: d.subject ?? "",
      note: d.state === "invalidated" ? "Your edit is kept; the conversation moved since." : "Ovel drafted the reply. Read it before it goes.",
      action: "Review",
      to: "suggested",
    });
  }
  for (const e of ledger) {
    if (rows.length >= REPLIES_AND_ASKS) break;
    const open = !e.standing || e.standing.verdict === "open";
    if (!open || e.ballInCourt !== "me" || e.promotedTaskId || replied.has(e.id)) continue;
    const due = deadlineShort(e);
    rows.push({
      kind: "ask",
      key: `a-${e.id}`,
      tag: fromFounder(e, owners) ? "promised" : "asked",
      title: e.actionText ?? "",
      detail: e.evidenceQuote ? `“${shorten(e.evidenceQuote, 150)}”` : "",
      note: whoseMove(e.ballInCourt) + (due ? ` · ${due.text}` : ""),
      action: "Open",
      to: "suggested",
    });
  }
  for (const c of chains) {
    if (rows.length >= ROWS) break;
    const n = count(c.messageCount);
    rows.push({
      kind: "chain",
      key: `c-${c.id}`,
      tag: c.lastMessageAt ? clockTime(c.lastMessageAt) || "—" : "—",
      title: c.title || "(no subject)",
      detail: c.summary ? shorten(c.summary, 160) : plural(n, "message", "messages"),
      note: "",
      action: "Read",
      to: "mail",
    });
  }
  return rows;
}

export interface TriageRun {
  lastRunAt?: string | null;
  lastOutcome?: string | null;
  lastOk?: boolean | null;
  /** The run was worked out before the mail now here: its failure is not the state of the mail. */
  stale?: boolean;
}

/**
 * The closing strip's two sentences. Where the conversations Ovel reads are
 * known, it counts those, as the Mail page does: mail sorted without being
 * read is not mail left to read.
 */
export function closingStrip(stats: Stats | null, triage: TriageRun | null, now = new Date()): [string, string] {
  const n = stats?.chains ?? 0;
  const read = stats?.read ?? 0;
  const readable = stats?.readable ?? null;
  const left = Math.max(0, (readable ?? n) - read);
  let line =
    readable === null
      ? `Ovel has read ${read} of ${plural(n, "conversation", "conversations")} on this computer`
      : `Ovel has read ${read} of the ${plural(readable, "conversation", "conversations")} it reads on this computer`;
  line += left > 0 ? `, and has ${left} still to read.` : ".";
  if (triage && triage.lastOk === false && !triage.stale) {
    line += ` It could not read the rest ${relativePast(triage.lastRunAt ?? null, now)}: ${triage.lastOutcome ?? ""}.`;
  }
  return [n === 0 ? "Nothing yet." : "That is the top of it.", line];
}
