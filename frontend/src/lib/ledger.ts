// The ledger's words: the short phrases under each obligation, the long
// forms of the evidence page, the sentence for each decision in the log, the
// quote finder, and the lines about a reading and the extraction tally. Pure
// functions, shared by the Suggested view, the evidence page and the task
// view's origin timeline.

import { addressKey } from "./imagesAlways";

export interface Standing {
  verdict?: string | null;
  settledByPerson?: boolean | null;
  housekeeping?: boolean | null;
}

export interface LedgerEntry {
  id: string;
  actionText?: string | null;
  evidenceQuote?: string | null;
  evidenceMessageId?: string | null;
  /** The evidence message's sender; null when the message is not in the index. */
  evidenceFrom?: string | null;
  evidenceSubject?: string | null;
  chainTitle?: string | null;
  owedBy?: string | null;
  ballInCourt?: string | null;
  dueRaw?: string | null;
  dueAt?: string | null;
  dueTrust?: string | null;
  addressed?: string | null;
  standing?: Standing | null;
  promotedTaskId?: string | null;
  promotedBy?: string | null;
  promotedAt?: string | null;
  firstSeenAt?: string | null;
  lastSeenAt?: string | null;
  confidence?: number | null;
}

export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function whoseMove(ball: string | null | undefined): string {
  if (ball === "me") return "your move";
  if (ball === "them") return "their move";
  return "unclear whose move";
}

/** The phrase for a standing; "" when there is nothing to say. */
export function standingPhrase(s: Standing | null | undefined): string {
  if (!s) return "";
  const who = s.settledByPerson ? "you" : "Ovel";
  if (s.verdict === "open") return s.settledByPerson ? "you reopened this" : "";
  if (s.housekeeping) return "closed for tidiness, not because it was done";
  if (s.verdict === "done") return `${who} marked this done`;
  if (s.verdict === "not_owed") return `${who} said this is not owed`;
  return "";
}

/** A standing other than open marks the entry decided. */
export const isDecided = (e: LedgerEntry) => !!e.standing && e.standing.verdict !== "open";

export function deadlineShort(e: LedgerEntry): { text: string; untrusted: boolean } | null {
  if (!e.dueRaw) return null;
  if (e.dueTrust === "too_old") return { text: `${e.dueRaw} — too old to trust as a deadline`, untrusted: true };
  return { text: e.dueRaw, untrusted: false };
}

/** The entry was read from mail the founder sent (`owners`: their addresses in lower case). */
export function fromFounder(e: LedgerEntry, owners: readonly string[]): boolean {
  const from = addressKey(e.evidenceFrom);
  return from !== "" && owners.includes(from);
}

/**
 * Whether the founder was asked. Of mail they wrote themselves that says
 * nothing (they were never its recipient): a move of theirs there is their
 * own promise, and anything else needs no word.
 */
export function addressedShort(e: LedgerEntry, own: boolean): string {
  if (own) return e.ballInCourt === "me" ? "your own promise" : "";
  if (e.addressed === "copied") return "you were copied, not asked";
  if (e.addressed === "no") return "not addressed to you";
  return "";
}

export function taskListPhrase(by: string | null | undefined): string {
  if (by === "ovel") return "Ovel added this to your task list";
  if (by === "ovel_link") return "already on your task list; Ovel linked it";
  return "on your task list";
}

// Long forms, for the evidence page.

export function deadlineLong(e: LedgerEntry): string {
  if (!e.dueRaw) return "Nobody in the conversation wrote a deadline.";
  if (!e.dueAt) return `“${e.dueRaw}” — which names no single date, so Ovel resolved none rather than guessing one.`;
  if (e.dueTrust === "too_old")
    return `“${e.dueRaw}” resolved to ${e.dueAt}, which is too old to trust as a deadline: a date that far behind says it was read wrong, not that you are late. Ovel is not treating it as one.`;
  return `“${e.dueRaw}” — one date, so Ovel resolved it: ${e.dueAt}.`;
}

export function addressedLong(a: string | null | undefined): string {
  if (a === "directly") return "You were named on the message this came from.";
  if (a === "copied") return "You were copied on it, not asked.";
  if (a === "no") return "You were not among its recipients.";
  return "Ovel has never fetched this message's recipients, so it does not know whether you were asked or copied. That is a gap in what is known, not a finding that you were left off.";
}

/**
 * The long form for an entry: of mail the founder wrote themselves, that
 * they wrote it (their own promise when the move is theirs), as the row's
 * short phrase says; otherwise by how they were addressed.
 */
export function addressedLongOf(e: LedgerEntry, own: boolean): string {
  if (own)
    return e.ballInCourt === "me"
      ? "You wrote the message this came from: it is your own promise."
      : "You wrote the message this came from.";
  return addressedLong(e.addressed);
}

export function standingLong(s: Standing | null | undefined): string {
  const p = standingPhrase(s);
  if (!p) return "Nobody has ruled on this. It is a candidate Ovel found, and that is all.";
  return p.charAt(0).toUpperCase() + p.slice(1) + ".";
}

// Decisions.

export interface Decision {
  at?: string | null;
  source?: string | null;
  verdict?: string | null;
  housekeeping?: boolean | null;
  note?: string | null;
}

export interface DecisionLine {
  sentence: string;
  /** The note, without a leading "[stale]"; null when none or equal to the quote. */
  note: string | null;
  person: boolean;
  housekeeping: boolean;
  finding: boolean;
}

/** One line per decision, in log order; findings are counted per obligation. */
export function decisionLines(log: readonly Decision[], quote: string | null | undefined): DecisionLine[] {
  let findings = 0;
  return log.map((d) => {
    const person = d.source === "person";
    const housekeeping = !person && !!d.housekeeping;
    let sentence: string;
    let finding = false;
    if (person) {
      sentence =
        d.verdict === "open" ? "You reopened this." : d.verdict === "done" ? "You marked this done." : "You said this was never yours.";
    } else if (d.verdict === "open") {
      finding = true;
      sentence = findings++ === 0 ? "Ovel found this in the conversation." : "Ovel found it again after it had been closed.";
    } else if (housekeeping) {
      sentence = "Ovel retired this for tidiness. Nothing here says it was done.";
    } else if (d.verdict === "done") {
      sentence = "Ovel read the conversation as saying this was done.";
    } else {
      sentence = "Ovel read the conversation as saying this is no longer owed.";
    }
    const note = (d.note ?? "").replace(/^\[stale\]\s*/, "");
    return { sentence, note: note && note !== quote ? note : null, person, housekeeping, finding };
  });
}

// The quote finder.

export interface Found {
  before: string;
  match: string;
  after: string;
}

const escape = (w: string) => w.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");

/**
 * The first place the quote's words follow one another in the text, with any
 * white space between them and in any case; the three slices are of the
 * original text. Null for a quote without words or one that does not occur.
 */
export function findQuote(text: string | null | undefined, quote: string | null | undefined): Found | null {
  if (!text || !quote) return null;
  const words = quote.split(/\s+/).filter(Boolean);
  if (!words.length) return null;
  const m = new RegExp(words.map(escape).join("\\s+"), "iu").exec(text);
  if (!m) return null;
  const end = m.index + m[0].length;
  return { before: text.slice(0, m.index), match: m[0], after: text.slice(end) };
}

// The reading report.

export interface Dropped {
  reason: string;
  count: number;
}

/** The dropped list as pairs; a pair may come as [reason, count] or {reason, count}. */
export function droppedOf(v: unknown): Dropped[] {
  if (!Array.isArray(v)) return [];
  const out: Dropped[] = [];
  for (const p of v) {
    if (Array.isArray(p)) out.push({ reason: String(p[0]), count: Number(p[1]) || 0 });
    else if (p && typeof p === "object") {
      const o = p as { reason?: unknown; count?: unknown };
      out.push({ reason: String(o.reason), count: Number(o.count) || 0 });
    }
  }
  return out;
}

const sum = (d: readonly Dropped[]) => d.reduce((n, x) => n + x.count, 0);
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export interface TriageReport {
  read?: number;
  starved?: number;
  kept?: number;
  claimed?: number;
  unchanged?: number;
  collapsed?: number;
  withheld?: number;
  repointed?: number;
  unreadable?: number;
  truncated?: number;
  model?: string | null;
  dropped?: unknown;
}

/** The report's line and the warnings under it. */
export function reportLines(r: TriageReport): { line: string; unreadable: string | null; truncated: string | null } {
  const read = num(r.read);
  const parts = [`read ${plural(read, "conversation", "conversations")}`];
  if (num(r.starved) > 0) parts.push(`skipped ${num(r.starved)} with too little to go on`);
  parts.push(`kept ${num(r.kept)} of ${num(r.claimed)}`);
  if (num(r.unchanged) > 0) parts.push(`${num(r.unchanged)} unchanged`);
  if (num(r.collapsed) > 0) parts.push(`${num(r.collapsed)} said twice`);
  if (num(r.withheld) > 0) parts.push(`${num(r.withheld)} left as you ruled them`);
  const dropped = sum(droppedOf(r.dropped));
  if (dropped > 0) parts.push(`${dropped} failed a check`);
  if (num(r.repointed) > 0) parts.push(`${num(r.repointed)} re-pointed off whoever asked`);
  const unread = num(r.unreadable);
  const part = unread >= read ? "None" : `${unread} of ${read}`;
  return {
    line: parts.join(" · "),
    unreadable:
      unread > 0
        ? `${part} of those answers came back in a shape Ovel could not read — ${r.model ?? ""} is a poor fit for this. Try another model before believing the count above.`
        : null,
    truncated:
      num(r.truncated) > 0
        ? `${num(r.truncated)} of those conversations were cut short before the model saw them — its context window is too small for this. The answers above are about a fragment.`
        : null,
  };
}

export function progressLine(ev: { kind?: string; chains?: number; title?: string | null; done?: number; of?: number }): string | null {
  if (ev.kind === "started") return `reading ${plural(num(ev.chains), "conversation", "conversations")}…`;
  if (ev.kind === "chain") return `${ev.title || "a conversation"} — ${num(ev.done)} of ${num(ev.of)}`;
  return null;
}

// The extraction tally.

const REASONS: Record<string, string> = {
  verbatim: "quoted a sentence nobody wrote",
  supports: "quoted something real that did not support the claim",
  anchor: "came from automated mail that cannot owe you anything",
  attendance: "was only about attending something",
  standalone: "was a name and a verb, and said nothing",
  date: "invented a deadline",
  confidence: "the model did not believe it either",
  shape: "arrived malformed",
};

export interface GuardModel {
  model: string;
  accepted: number;
  judged: number;
}

export interface TallyLines {
  considered: string;
  fortnight: string | null;
  reasons: Array<{ count: number; words: string }>;
}

/** Null when nothing was accepted or dropped. */
export function tallyLines(tally: { accepted?: number; dropped?: unknown }, window: readonly GuardModel[]): TallyLines | null {
  const accepted = num(tally.accepted);
  const dropped = droppedOf(tally.dropped);
  const total = sum(dropped);
  if (accepted === 0 && total === 0) return null;
  const judged = window.filter((m) => num(m.judged) > 0);
  return {
    considered: `Ovel has considered ${accepted + total} possible obligations and kept ${accepted}.`,
    fortnight: judged.length
      ? `Last fortnight: ${judged.map((m) => `${Math.round((num(m.accepted) / m.judged) * 100)}% of ${m.judged} kept by ${m.model}`).join(", ")}.`
      : null,
    reasons: total > 0 ? dropped.map((d) => ({ count: d.count, words: REASONS[d.reason] ?? d.reason })) : [],
  };
}
