// The pure rules of one open conversation: its messages in order, what it
// shows of how many, the person it is with, the people line, the
// purged-message sentence and the note about messages that show only their
// opening words.
import type { BodyView } from "../../loaders/watchers";
import type { MailboxMessage } from "../../ipc/mail";
import { dayAndMonth, person } from "../../lib/format";
import { addressKey } from "../../lib/imagesAlways";
import { CONVERSATION } from "./texts";
import type { ThreadSpan } from "./useThread";

/** The loaded messages of a thread, oldest first. */
export function threadMessages(rows: readonly MailboxMessage[], threadId: string): MailboxMessage[] {
  return rows
    .filter((m) => m.thread_id === threadId)
    .sort((a, b) => (a.received_at < b.received_at ? -1 : a.received_at > b.received_at ? 1 : 0));
}

/** What an open conversation shows: its messages oldest first, out of how many, and whether they are still being read. */
export interface Shown {
  messages: MailboxMessage[];
  /** The whole conversation's count, at least the messages shown. */
  total: number;
  /** The index has not answered yet: nothing to show but the subject. */
  reading: boolean;
}

/**
 * The open conversation. From the local index, the span it read from the
 * conversation's newest message, which leaves none out between the first
 * and the last shown; until it answers, nothing; when it could not read
 * any, the loaded messages of the list. From the hosted mailbox, the loaded
 * messages. `listed` are the conversation's loaded messages, oldest first.
 */
export function shownConversation(
  listed: readonly MailboxMessage[],
  span: Pick<ThreadSpan, "messages" | "total" | "answered">,
  local: boolean,
): Shown {
  if (local && span.messages.length > 0) {
    const messages = [...span.messages].reverse();
    return { messages, total: Math.max(span.total ?? 0, messages.length), reading: false };
  }
  const newest = listed[listed.length - 1];
  const counted = local && typeof newest?.thread_count === "number" ? newest.thread_count : 0;
  return { messages: [...listed], total: Math.max(counted, listed.length), reading: local && !span.answered };
}

/**
 * The message whose sender the conversation is with: the newest one not
 * from the founder's own addresses, else the last one. Null for no messages.
 */
export function withWhom(messages: readonly MailboxMessage[], owners: readonly string[]): MailboxMessage | null {
  const own = new Set(owners.map(addressKey));
  for (let i = messages.length - 1; i >= 0; i--) {
    if (!own.has(addressKey(messages[i].from?.email))) return messages[i];
  }
  return messages[messages.length - 1] ?? null;
}

export const displayName = (m: MailboxMessage) => person(m.from?.name, m.from?.email);

/** The distinct senders in order of first appearance, then how many messages show, of how many when not all do. */
export function peopleLine(messages: readonly MailboxMessage[], total = messages.length): string {
  const names = [...new Set(messages.map(displayName).filter(Boolean))];
  const n = messages.length;
  return `${names.join(", ")} · ${n < total ? CONVERSATION.messagesOf(n, total) : CONVERSATION.messages(n)}`;
}

/** How many earlier messages one more read would bring: a page, or what is left when the count is known. */
export function earlierCount(shown: number, total: number, page: number): number {
  return total > shown ? Math.min(page, total - shown) : page;
}

/** What a purged message says, with the day its text was removed when that is known. */
export function purgedLine(at: string, now = new Date()): string {
  let removed = "";
  if (at) {
    const day = dayAndMonth(at, now);
    removed = day ? CONVERSATION.removedOn(day) : CONVERSATION.removedEarlier;
  }
  return CONVERSATION.purged + removed + CONVERSATION.restStays;
}

/** The body of an encrypted letter: fetched whole, its text sealed to the recipient's key. */
export const isEncrypted = (v: BodyView) => v.kind === "absent" && v.state === "encrypted";

// An encrypted letter's text is not missing: there is none to come.
const withoutText = (v: BodyView) => v.kind === "purged" || (v.kind === "absent" && !isEncrypted(v)) || v.kind === "error";

/** The note under the messages when some of them have no text; null when all have theirs or are still coming. */
export function missingTextNote(views: readonly BodyView[]): string | null {
  const k = views.filter(withoutText).length;
  if (k === 0) return null;
  const lead = k === views.length ? CONVERSATION.allMissing : CONVERSATION.someMissing(k, views.length);
  return `${lead} ${CONVERSATION.fetched}`;
}
