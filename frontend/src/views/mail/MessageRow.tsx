// One message in the mailbox list: who, what, the line Ovel or the sender
// gives it, its tags and its age. A button when the list lets it open its
// conversation, else plain.
import { memo } from "react";
import type { MailboxMessage } from "../../ipc/mail";
import { cls } from "../../lib/classes";
import { dateAndTime, listTime, ownSummary, person, subject as subjectOf } from "../../lib/format";
import { ROW } from "./texts";

/** High and critical count as urgent. */
export const isUrgent = (urgency: string | null | undefined) => urgency === "high" || urgency === "critical";

/** The analysis summary when it says something, else the snippet, else nothing. */
export function messageLine(m: MailboxMessage): { text: string; summary: boolean } | null {
  const summary = ownSummary(m.analysis?.summary);
  if (summary) return { text: summary, summary: true };
  const snippet = m.snippet?.trim();
  return snippet ? { text: snippet, summary: false } : null;
}

/**
 * The attachment mark, a paper clip drawn rather than written: a character
 * for it (a squared mark, or the paper clip's emoji) reads as a box where a
 * font lacks it, or as a box even where one has it.
 */
function ClipMark() {
  return (
    <svg className="mrow-clip-mark" viewBox="0 0 16 16" width="13" height="13" aria-hidden="true" focusable="false">
      <path
        d="M10.5 4.5 5.8 9.2a1.3 1.3 0 0 0 1.8 1.8l5-5a2.6 2.6 0 0 0-3.7-3.7l-5.2 5.2a3.9 3.9 0 0 0 5.5 5.5L13 9.2"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.4"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export interface RowTag {
  text: string;
  kind: "intent" | "urgent" | "unread";
}

/** The intent, the urgency when urgent, and "not read yet" while the model has not read it, unless the rows are local. */
export function rowTags(m: MailboxMessage, local: boolean): RowTag[] {
  const a = m.analysis;
  const tags: RowTag[] = [];
  if (a?.intent) tags.push({ text: a.intent, kind: "intent" });
  if (a && isUrgent(a.urgency)) tags.push({ text: a.urgency as string, kind: "urgent" });
  if (!a && !local) tags.push({ text: ROW.notReadYet, kind: "unread" });
  return tags;
}

export interface MessageRowProps {
  message: MailboxMessage;
  /** Messages of its conversation. */
  threadCount: number;
  local: boolean;
  /** Opens the conversation; none when the list does not let rows open. */
  onOpen: ((threadId: string) => void) | null;
}

export const MessageRow = memo(function MessageRow({ message: m, threadCount, local, onOpen }: MessageRowProps) {
  const s = subjectOf(m.subject);
  const line = messageLine(m);
  const tags = rowTags(m, local);
  const body = (
    <>
      <div className="mrow-top">
        <span className="mrow-from">{person(m.from?.name, m.from?.email, true)}</span>
        <span className={cls("mrow-subject", s.missing && "is-missing")}>{s.text}</span>
        {threadCount > 1 && (
          <span className="mrow-count" title={ROW.count(threadCount)}>
            {threadCount}
          </span>
        )}
        {m.is_starred && (
          <span className="mrow-star" title={ROW.starredTitle} aria-label={ROW.starredLabel}>
            ★
          </span>
        )}
        {m.has_attachments && (
          // A picture with its name, so that the row's name says it too.
          <span className="mrow-clip" title={ROW.attachmentTitle} role="img" aria-label={ROW.attachmentTitle}>
            <ClipMark />
          </span>
        )}
      </div>
      {line && <div className={cls("mrow-line", line.summary && "is-summary")}>{line.text}</div>}
      <div className="mrow-foot">
        {tags.map((t) => (
          <span key={t.kind} className={cls("mrow-tag", `is-${t.kind}`)}>
            {t.text}
          </span>
        ))}
        <span className="mrow-age" title={dateAndTime(m.received_at)}>
          {listTime(m.received_at)}
        </span>
      </div>
    </>
  );
  const unread = !m.is_read;
  return (
    <li
      className={cls("mrow", unread && "is-unread")}
      data-thread={m.thread_id}
      data-message={m.id}
      data-unread={unread || undefined}
    >
      {onOpen ? (
        <button type="button" className="mrow-open" onClick={() => onOpen(m.thread_id)}>
          {body}
        </button>
      ) : (
        <div className="mrow-open">{body}</div>
      )}
    </li>
  );
});
