// The messages the index holds for one open conversation, from every
// mailbox: the list shows one mailbox, and a conversation read from it alone
// would leave out the founder's own replies in Sent.
//
// A long conversation is read a page at a time from its newest message, so
// what it shows is always one unbroken span: its newest messages, and
// earlier ones when the founder asks for them.
import { useCallback, useEffect, useRef, useState } from "react";
import { normaliseError } from "../../ipc/client";
import { indexThread } from "../../ipc/commands";
import type { MailboxMessage } from "../../ipc/mail";
import { keptSpan, rereadLimit } from "../../loaders/keptSpan";

/** How many messages of a conversation one read brings. */
export const CONVERSATION_PAGE = 50;

export interface ThreadSpan {
  /** The conversation's newest messages, newest first, none left out between them. */
  messages: readonly MailboxMessage[];
  /** The index's count of the whole conversation, once read. */
  total: number | null;
  /** The index has answered for this conversation (rows or a failure). */
  answered: boolean;
  /** Earlier messages remain in the index. */
  hasMore: boolean;
  /** An earlier page is being read. */
  paging: boolean;
  /** Why the last read failed, or null. */
  error: string | null;
  /** Reads the page before the oldest message shown. */
  loadEarlier: () => void;
}

interface Span {
  threadId: string;
  messages: MailboxMessage[];
  total: number | null;
  answered: boolean;
  hasMore: boolean;
  paging: boolean;
  error: string | null;
}

const blank = (threadId: string): Span => ({
  threadId,
  messages: [],
  total: null,
  answered: false,
  hasMore: false,
  paging: false,
  error: null,
});

/** The rows of this conversation in an answer; anything else in it is left out. */
function rowsOf(answer: unknown, threadId: string): MailboxMessage[] {
  return Array.isArray(answer) ? (answer as MailboxMessage[]).filter((m) => m?.thread_id === threadId) : [];
}

/** The index's count of the whole conversation, as its rows carry it. */
function totalOf(rows: readonly MailboxMessage[]): number | null {
  const n = rows[0]?.thread_count;
  return typeof n === "number" && Number.isFinite(n) ? n : null;
}

/** Whether earlier messages remain: the read came back full and, when the count is known, it is not reached. */
function more(answer: unknown, limit: number, shown: number, total: number | null): boolean {
  return Array.isArray(answer) && answer.length === limit && (total === null || shown < total);
}

/**
 * The open conversation as the index answers for it; nothing while none is
 * open and for the hosted mailbox. Another conversation is read afresh from
 * its newest page. `revision` reads the open one again (the list's reads,
 * so a conversation follows them): past the span shown, so that new mail
 * joins it and what was paged in stays (keptSpan), and without taking the
 * place of an earlier page being read.
 */
export function useThread(threadId: string | null, local: boolean, revision: unknown): ThreadSpan {
  const [span, setSpan] = useState<Span | null>(null);
  const spanRef = useRef(span);
  spanRef.current = span;
  // The conversation's generation: another conversation drops every read of this one.
  const generation = useRef(0);
  // Every read of the newest messages: a later one overtakes an earlier one.
  const reads = useRef(0);
  const paging = useRef(false);

  useEffect(() => {
    if (!threadId || !local) return;
    const g = ++generation.current;
    const r = ++reads.current;
    paging.current = false;
    setSpan(blank(threadId));
    indexThread(threadId, CONVERSATION_PAGE).then(
      (answer) => {
        if (g !== generation.current || r !== reads.current) return;
        const rows = rowsOf(answer, threadId);
        const total = totalOf(rows);
        setSpan({ ...blank(threadId), messages: rows, total, answered: true, hasMore: more(answer, CONVERSATION_PAGE, rows.length, total) });
      },
      (e) => {
        if (g !== generation.current || r !== reads.current) return;
        setSpan((s) => ({ ...(s?.threadId === threadId ? s : blank(threadId)), answered: true, paging: false, error: normaliseError(e).message }));
      },
    );
    return () => {
      generation.current++;
    };
  }, [threadId, local]);

  const lastRevision = useRef(revision);
  useEffect(() => {
    if (lastRevision.current === revision) return;
    lastRevision.current = revision;
    const s = spanRef.current;
    const oldest = s?.messages[s.messages.length - 1];
    if (!threadId || !local || !s || s.threadId !== threadId || !s.answered || !oldest) return;
    const g = generation.current;
    const r = ++reads.current;
    const limit = rereadLimit(s.messages.length, CONVERSATION_PAGE);
    indexThread(threadId, limit).then(
      (answer) => {
        if (g !== generation.current || r !== reads.current) return;
        const rows = rowsOf(answer, threadId);
        setSpan((t) => {
          if (t?.threadId !== threadId) return t;
          const kept = keptSpan(rows, limit, oldest, t.messages, t.hasMore);
          const total = totalOf(rows) ?? t.total;
          const hasMore = kept.hasMore && (total === null || kept.items.length < total);
          return { ...t, messages: kept.items, total, hasMore, error: null };
        });
      },
      (e) => {
        if (g !== generation.current || r !== reads.current) return;
        setSpan((t) => (t?.threadId === threadId ? { ...t, error: normaliseError(e).message } : t));
      },
    );
  }, [revision, threadId, local]);

  const loadEarlier = useCallback(() => {
    const s = spanRef.current;
    const oldest = s?.messages[s.messages.length - 1];
    if (!s || !oldest || !s.hasMore || paging.current) return;
    const g = generation.current;
    paging.current = true;
    setSpan({ ...s, paging: true });
    indexThread(s.threadId, CONVERSATION_PAGE, oldest).then(
      (answer) => {
        if (g !== generation.current) return;
        paging.current = false;
        const rows = rowsOf(answer, s.threadId);
        setSpan((t) => {
          if (t?.threadId !== s.threadId) return t;
          // A reread that could not reach the old end has moved it: paging
          // goes on from the new end, never past a hole.
          if (t.messages[t.messages.length - 1]?.id !== oldest.id) return { ...t, paging: false };
          const have = new Set(t.messages.map((m) => m.id));
          const messages = [...t.messages, ...rows.filter((m) => !have.has(m.id))];
          const total = totalOf(rows) ?? t.total;
          const hasMore = more(answer, CONVERSATION_PAGE, messages.length, total);
          return { ...t, messages, total, hasMore, paging: false, error: null };
        });
      },
      (e) => {
        if (g !== generation.current) return;
        paging.current = false;
        setSpan((t) => (t?.threadId === s.threadId ? { ...t, paging: false, error: normaliseError(e).message } : t));
      },
    );
  }, []);

  const mine = span && local && span.threadId === threadId ? span : null;
  return {
    messages: mine?.messages ?? NONE,
    total: mine?.total ?? null,
    answered: mine?.answered ?? false,
    hasMore: mine?.hasMore ?? false,
    paging: mine?.paging ?? false,
    error: mine?.error ?? null,
    loadEarlier,
  };
}

const NONE: MailboxMessage[] = [];
