// The pure rules of one open conversation: its messages in order, the
// person it is with, the people line, the purged-message sentence and the
// note about messages that show only their opening words.
import type { BodyView } from "../../loaders/watchers";
import type { MailboxMessage } from "../../ipc/mail";
import { dayAndMonth, person } from "../../lib/format";
import { addressKey } from "../../lib/imagesAlways";
import { CONVERSATION } from "./texts";

/** The loaded messages of a thread, oldest first. */
export function threadMessages(rows: readonly MailboxMessage[], threadId: string): MailboxMessage[] {
  return rows
    .filter((m) => m.thread_id === threadId)
    .sort((a, b) => (a.received_at < b.received_at ? -1 : a.received_at > b.received_at ? 1 : 0));
}

/**
 * The whole conversation, oldest first: its loaded messages and those the
 * index read for it from every mailbox (the founder's replies in Sent among
 * them), each once. A read row of another conversation is left out.
 */
export function wholeThread(
  loaded: readonly MailboxMessage[],
  read: readonly MailboxMessage[],
  threadId: string,
): MailboxMessage[] {
  const mine = threadMessages(loaded, threadId);
  const ids = new Set(mine.map((m) => m.id));
  return threadMessages([...mine, ...read.filter((m) => !ids.has(m.id))], threadId);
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

/** The distinct senders in order of first appearance, then the count. */
export function peopleLine(messages: readonly MailboxMessage[]): string {
  const names = [...new Set(messages.map(displayName).filter(Boolean))];
  return `${names.join(", ")} · ${CONVERSATION.messages(messages.length)}`;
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

const withoutText = (v: BodyView) => v.kind === "purged" || v.kind === "absent" || v.kind === "error";

/** The note under the messages when some of them have no text; null when all have theirs or are still coming. */
export function missingTextNote(views: readonly BodyView[]): string | null {
  const k = views.filter(withoutText).length;
  if (k === 0) return null;
  const lead = k === views.length ? CONVERSATION.allMissing : CONVERSATION.someMissing(k, views.length);
  return `${lead} ${CONVERSATION.fetched}`;
}
