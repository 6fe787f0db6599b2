// The messages the index holds for one open conversation, from every
// mailbox: the list shows one mailbox, and a conversation read from it alone
// would leave out the founder's own replies in Sent.
import { useEffect, useState } from "react";
import { indexThread } from "../../ipc/commands";
import type { MailboxMessage } from "../../ipc/mail";

/**
 * The conversation's messages as the index last answered for it; empty
 * while none is open, for the hosted mailbox, before the answer and when the
 * read fails (the loaded messages then stand alone). `revision` reads it
 * again: the list's rows, so a conversation follows the list's rereads.
 */
export function useThread(threadId: string | null, local: boolean, revision: unknown): MailboxMessage[] {
  const [read, setRead] = useState<{ threadId: string; rows: MailboxMessage[] } | null>(null);
  useEffect(() => {
    if (!threadId || !local) return;
    let gone = false;
    indexThread(threadId).then(
      (rows) => {
        if (!gone) setRead({ threadId, rows: Array.isArray(rows) ? (rows as MailboxMessage[]) : [] });
      },
      () => {
        if (!gone) setRead(null);
      },
    );
    return () => {
      gone = true;
    };
  }, [threadId, local, revision]);
  return read && local && read.threadId === threadId ? read.rows : NONE;
}

const NONE: MailboxMessage[] = [];
