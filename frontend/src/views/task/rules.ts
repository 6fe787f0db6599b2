// The task view's pure rules: an output's name and the file it saves as,
// the line a task row shows for its run, the phrase of a tool step, and the
// events of where a task came from, built from the origin and the ledger's
// evidence.
import { decisionLines, type Decision, type LedgerEntry } from "../../lib/ledger";
import type { TaskRun } from "../../tasks/runner";
import { T } from "../tasks/texts";
import { STEP_PHRASES, V } from "./texts";

const firstLine = (text: string) => text.split("\n").find((l) => l.trim())?.trim() ?? "";

/** The first non-blank line without its leading "#" marks, cut to 60 characters; "Draft" when none. */
export function outputName(output: string): string {
  const name = firstLine(output).replace(/^[#\s]+/, "").slice(0, 60);
  return name || V.draft;
}

/** The task title as a file name: lower case, runs of anything but a–z and 0–9 as "-", at most 48, then ".md". */
export function draftFileName(title: string): string {
  const slug = title
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 48);
  return `${slug || "draft"}.md`;
}

/** What a task row says of its stored run: its error, else the output's first line. */
export function runLine(run: TaskRun): { text: string; failed: boolean } {
  if (run.status === "error") return { text: run.error?.trim() || T.couldNotFinish, failed: true };
  return { text: firstLine(run.output) || T.returnedNothing, failed: false };
}

/** A tool's phrase in the progress list (`upper`) or the run panel; the raw name when it has none. */
export function stepPhrase(name: string, upper: boolean): string {
  const p = STEP_PHRASES[name];
  return p ? p[upper ? 0 : 1] : name;
}

// ---- Where a task came from -------------------------------------------------

/** A message as both of the back end's forms carry it. */
export interface OriginMessage {
  id: string;
  receivedAt: string | null;
  fromName: string | null;
  fromEmail: string | null;
  subject: string | null;
}

export type Origin =
  | { basis: "recorded"; obligationId: string; by: string }
  | { basis: "promoted"; message: OriginMessage }
  | { basis: "possible"; candidates: OriginMessage[] }
  | { basis: "manual" }
  | { basis: "unknown" };

const text = (v: unknown) => (typeof v === "string" ? v : null);

export function readMessage(v: unknown): OriginMessage | null {
  if (typeof v !== "object" || v === null) return null;
  const m = v as Record<string, unknown>;
  const id = text(m.id);
  if (!id) return null;
  return {
    id,
    receivedAt: text(m.receivedAt),
    fromName: text(m.fromName),
    fromEmail: text(m.fromEmail),
    subject: text(m.subject),
  };
}

/** The answer of `task_origin`; null for one that is not an object, unknown for a basis it does not know. */
export function readOrigin(answer: unknown): Origin | null {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) return null;
  const a = answer as Record<string, unknown>;
  switch (a.basis) {
    case "recorded": {
      const obligationId = text(a.obligation_id);
      return obligationId ? { basis: "recorded", obligationId, by: text(a.by) ?? "person" } : { basis: "unknown" };
    }
    case "promoted": {
      const message = readMessage(a.message);
      return message ? { basis: "promoted", message } : { basis: "unknown" };
    }
    case "possible":
      return {
        basis: "possible",
        candidates: (Array.isArray(a.candidates) ? a.candidates : []).map(readMessage).filter((m) => m !== null),
      };
    case "manual":
      return { basis: "manual" };
    default:
      return { basis: "unknown" };
  }
}

export type OriginEvent =
  | { kind: "email"; at: string | null; message: OriginMessage; quote?: string; possibly?: boolean }
  | { kind: "line"; at: string | null; text: string }
  | { kind: "undo"; by: "ovel" | "ovel_link" };

export const sender = (m: Pick<OriginMessage, "fromName" | "fromEmail">) => m.fromName?.trim() || m.fromEmail || "";

export const emailLine = (m: OriginMessage) => V.email(sender(m), m.subject?.trim() || V.noSubject);

export interface EvidenceAnswer {
  entry?: LedgerEntry | null;
  decisions?: Decision[] | null;
  messages?: Array<Record<string, unknown>> | null;
}

const ms = (t: string | null | undefined) => {
  const n = t ? Date.parse(t) : NaN;
  return Number.isNaN(n) ? Infinity : n;
};

/**
 * The timeline of an obligation the filing made a task of: the message that
 * holds the ask and up to four before it, each decision, and the filing
 * itself, oldest first. Nothing when the evidence no longer has the entry.
 */
export function recordedEvents(evidence: EvidenceAnswer | null, by: string): OriginEvent[] {
  const entry = evidence?.entry;
  if (!entry) return [];
  const messages = (evidence.messages ?? [])
    .map(readMessage)
    .filter((m) => m !== null)
    .sort((a, b) => ms(a.receivedAt) - ms(b.receivedAt));
  const at = messages.findIndex((m) => m.id === entry.evidenceMessageId);
  const events: OriginEvent[] = [];
  const source = at >= 0 ? messages[at] : null;
  if (source) {
    for (const m of messages.slice(Math.max(0, at - 4), at)) events.push({ kind: "email", at: m.receivedAt, message: m });
    events.push({ kind: "email", at: source.receivedAt, message: source, quote: entry.evidenceQuote ?? "" });
  }
  const log = evidence.decisions ?? [];
  decisionLines(log, entry.evidenceQuote).forEach((line, i) =>
    events.push({ kind: "line", at: log[i].at ?? null, text: line.sentence }),
  );
  const from = source ? V.from(sender(source)) : "";
  const filed = by === "ovel" ? V.byOvel(from) : by === "ovel_link" ? V.byLink(from) : V.byYou;
  events.push({ kind: "line", at: entry.promotedAt ?? null, text: filed });
  const order = (e: OriginEvent) => (e.kind === "undo" ? Infinity : ms(e.at));
  return events.map((e, i) => ({ e, i })).sort((x, y) => order(x.e) - order(y.e) || x.i - y.i).map((x) => x.e);
}

/** The events of every other basis. */
export function originEvents(origin: Origin, task: { createdAt: string; source?: string | null }): OriginEvent[] {
  switch (origin.basis) {
    case "recorded":
      return [];
    case "promoted":
      return [
        { kind: "email", at: origin.message.receivedAt, message: origin.message },
        { kind: "line", at: task.createdAt, text: V.madeFrom },
      ];
    case "possible":
      return [
        { kind: "line", at: null, text: V.possibleLead },
        ...origin.candidates.map((m) => ({ kind: "email" as const, at: m.receivedAt, message: m, possibly: true })),
      ];
    case "manual":
      return [{ kind: "line", at: null, text: V.manual }];
    default:
      return [{ kind: "line", at: null, text: task.source === "email" ? V.unknownEmail : V.unknown }];
  }
}

/** The sentence of an undo's answer. */
export function undoneLine(answer: unknown): string {
  return answer === "removed" ? V.removed : answer === "unlinked" ? V.unlinked : V.alreadyClosed;
}
