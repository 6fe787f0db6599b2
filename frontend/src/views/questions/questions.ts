// The rules of the Questions page that need no page.
import { normaliseError } from "../../ipc/client";

export interface OpenQuestion {
  id: string;
  question: string;
  subject: string | null;
}

/** Where an answer goes in the memory: under the question's subject, else under the answer itself. */
export function answerPath(q: Pick<OpenQuestion, "subject">, answer: string): string {
  return q.subject?.trim() ? q.subject : answer.trim();
}

/** The note after a look-up, from the count it raised. */
export function lookupNote(answer: unknown): string {
  const raised =
    typeof answer === "object" && answer !== null ? Number((answer as { raised?: unknown }).raised) : Number.NaN;
  if (!Number.isFinite(raised) || raised <= 0) return "No one new — Ovel already knows everyone who keeps coming up.";
  return raised === 1 ? "1 person to ask about." : `${raised} people to ask about.`;
}

/** A failed look-up's note: the failure's own text. */
export const failureNote = (e: unknown) => normaliseError(e).message;
