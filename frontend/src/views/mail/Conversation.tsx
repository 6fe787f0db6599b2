// One conversation, opened in place of the list: its messages oldest first
// with their bodies, what Ovel understood of it, and beside it who it is
// with and, when given, what Ovel has done with the mailbox.
//
// A body is read when its message comes into view (and the one of the
// person it is with, for the side), each once: a conversation of hundreds
// of messages opens with the few on screen, not hundreds of reads and
// message frames at once.
import { memo, useCallback, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { ConversationSummary } from "../../components/ConversationSummary";
import { MessageBody } from "../../components/MessageBody";
import { SenderPanel } from "../../components/SenderPanel";
import { senderOf } from "../../components/SourceMessage";
import { scrollingBox, useKeptPlace } from "../../hooks/useKeptPlace";
import type { EmailDetail } from "../../ipc/commands";
import type { MailboxMessage } from "../../ipc/mail";
import { cls } from "../../lib/classes";
import { focusLost } from "../../lib/focus";
import { dateAndTime, subject as subjectOf } from "../../lib/format";
import { bodyView, useBodies, type BodyView } from "../../loaders/watchers";
import { isUrgent } from "./MessageRow";
import { displayName, isEncrypted, missingTextNote, peopleLine, purgedLine, withWhom } from "./conversation";
import { CONVERSATION } from "./texts";

export interface ConversationProps {
  /** The messages shown, oldest first: the span the index read from the newest, or the loaded ones. */
  messages: readonly MailboxMessage[];
  /** How many messages the whole conversation has (at least those shown). */
  total: number;
  /** The messages are still being read: only the subject shows. */
  reading: boolean;
  /** How many earlier messages one more read brings; 0 when there are none to read. */
  earlier: number;
  /** An earlier page is being read. */
  paging: boolean;
  onEarlier: () => void;
  /** Why a read of the conversation failed, or null. */
  trouble: string | null;
  /** Every loaded message of the list. */
  loaded: readonly MailboxMessage[];
  ownerAddresses: readonly string[];
  localOnly: boolean;
  /** The name of the list to go back to. */
  listName: string;
  progress: ReactNode | null;
  onBack: () => void;
  onForgotten: () => void;
}

/** The contact id the fetched body names: not known yet, none, or an id. */
function contactIdOf(body: EmailDetail | undefined): string | null | undefined {
  if (!body) return undefined;
  const id = (senderOf(body) as { contact_id?: unknown } | null)?.contact_id;
  return typeof id === "string" && id ? id : null;
}

function Body({ view, html, message }: { view: BodyView; html: string; message: MailboxMessage }) {
  switch (view.kind) {
    case "text":
      return html.trim() ? (
        <MessageBody html={html} sender={message.from?.email} />
      ) : (
        <div className="paper-text turn-text selectable">{view.text}</div>
      );
    case "purged":
      return <p className="turn-note">{purgedLine(view.at)}</p>;
    case "loading":
      return <p className="turn-note is-dim">{message.snippet ?? ""}</p>;
    case "error":
      return <p className="turn-note is-bad">{view.error}</p>;
    default:
      return <p className="turn-note">{isEncrypted(view) ? CONVERSATION.encrypted : CONVERSATION.absent}</p>;
  }
}

/**
 * The ids of the messages that have come into view (a screen above or below
 * it counts), in the order they came: `watch` is each message's ref. Once
 * seen, a message stays seen. The view is the box the conversation scrolls
 * in, so that the screen ahead is measured there and not clipped by it.
 * Without IntersectionObserver every message counts as seen.
 */
function useSeen(): { seen: string[]; watch: (el: HTMLElement | null) => (() => void) | undefined } {
  const [seen, setSeen] = useState<string[]>([]);
  const observer = useRef<IntersectionObserver | null>(null);
  const see = useCallback((ids: string[]) => {
    if (ids.length > 0) setSeen((s) => [...s, ...ids.filter((id) => !s.includes(id))]);
  }, []);
  const watch = useCallback(
    (el: HTMLElement | null) => {
      const id = el?.dataset.message;
      if (!el || !id) return undefined;
      if (typeof IntersectionObserver === "undefined") {
        see([id]);
        return undefined;
      }
      observer.current ??= new IntersectionObserver(
        (entries, io) => {
          const came = entries.filter((e) => e.isIntersecting).map((e) => e.target as HTMLElement);
          for (const t of came) io.unobserve(t);
          see(came.map((t) => t.dataset.message ?? "").filter(Boolean));
        },
        { root: scrollingBox(el), rootMargin: "100% 0px" },
      );
      const io = observer.current;
      io.observe(el);
      return () => io.unobserve(el);
    },
    [see],
  );
  return { seen, watch };
}

interface TurnProps {
  message: MailboxMessage;
  /** Its fetched body and the fetch's failure, as the body fetcher holds them. */
  body: EmailDetail | undefined;
  error: string | undefined;
  watch: (el: HTMLElement | null) => (() => void) | undefined;
}

// Drawn again only when its own message or body changed: each body that
// arrives redraws one message, not the hundreds beside it.
const Turn = memo(function Turn({ message: m, body, error, watch }: TurnProps) {
  const view = bodyView(body, error);
  const html = typeof body?.body_html === "string" ? body.body_html : "";
  const a = m.analysis;
  const name = m.from?.name?.trim();
  const facts = [
    a?.needs_reply ? { text: CONVERSATION.wantsReply, owed: true } : null,
    a?.intent ? { text: a.intent, owed: false } : null,
    a && isUrgent(a.urgency) ? { text: a.urgency as string, owed: true } : null,
    m.has_attachments ? { text: CONVERSATION.attachment, owed: false } : null,
    !m.is_read ? { text: CONVERSATION.unread, owed: false } : null,
  ].filter((f): f is { text: string; owed: boolean } => f !== null);
  return (
    <article className={cls("turn", !m.is_read && "is-unread")} data-message={m.id} ref={watch} tabIndex={-1}>
      <header className="turn-head">
        <span className="turn-from">{displayName(m)}</span>
        {name && m.from?.email && <span className="turn-address">{m.from.email}</span>}
        <span className="turn-date">{dateAndTime(m.received_at)}</span>
      </header>
      <Body view={view} html={html} message={m} />
      {facts.length > 0 && (
        <p className="turn-facts">
          {facts.map((f) => (
            <span key={f.text} className={cls("turn-fact", f.owed && "is-owed")}>
              {f.text}
            </span>
          ))}
        </p>
      )}
    </article>
  );
});

export function Conversation({
  messages,
  total,
  reading,
  earlier,
  paging,
  onEarlier,
  trouble,
  loaded,
  ownerAddresses,
  localOnly,
  listName,
  progress,
  onBack,
  onForgotten,
}: ConversationProps) {
  const { seen, watch } = useSeen();
  const last = messages[messages.length - 1];
  const other = withWhom(messages, ownerAddresses);
  // The side's contact comes from the body of the message the conversation is with, wherever it stands.
  const wanted = reading ? [] : other && !seen.includes(other.id) ? [other.id, ...seen] : seen;
  const { bodies, failed } = useBodies(wanted, true);
  const views = messages.map((m) => bodyView(bodies[m.id], failed[m.id]));
  const note = reading ? null : missingTextNote(views);
  const s = subjectOf(last?.subject);

  // Earlier messages come in above the ones shown: the one first in view
  // stays where it was, and the keyboard stays on the button that asked for
  // them; once there are no more to ask for, on the earliest message.
  const main = useRef<HTMLDivElement>(null);
  useKeptPlace(main, ".turn", "data-message", messages, true);
  const earlierButton = useRef<HTMLButtonElement>(null);
  const askedFromKeys = useRef(false);
  const askEarlier = () => {
    if (paging) return;
    askedFromKeys.current = document.activeElement === earlierButton.current;
    onEarlier();
  };
  useLayoutEffect(() => {
    if (paging || !askedFromKeys.current) return;
    askedFromKeys.current = false;
    if (earlierButton.current || !focusLost()) return;
    main.current?.querySelector<HTMLElement>(".turn")?.focus({ preventScroll: true });
  }, [paging, earlier]);

  return (
    <div className="conversation">
      <div className="conversation-main" ref={main}>
        <button type="button" className="conversation-back ghost" onClick={onBack}>
          {CONVERSATION.back(listName)}
        </button>
        <h2 className={cls("conversation-subject", s.missing && "is-missing")} tabIndex={-1}>
          {s.text}
        </h2>
        <p className="conversation-people">{reading ? CONVERSATION.reading : peopleLine(messages, total)}</p>
        {last && <ConversationSummary messageId={last.id} onForgotten={onForgotten} localOnly={localOnly} />}
        {trouble && <p className="conversation-note is-trouble">{CONVERSATION.readFailed(trouble)}</p>}
        {!reading && earlier > 0 && (
          // Marked busy rather than disabled: a disabled button drops the focus.
          <button
            type="button"
            ref={earlierButton}
            className="ghost conversation-earlier"
            aria-disabled={paging || undefined}
            onClick={askEarlier}
          >
            {paging ? CONVERSATION.reading : CONVERSATION.earlier(earlier)}
          </button>
        )}
        {!reading && (
          <div className="turns">
            {messages.map((m) => (
              <Turn key={m.id} message={m} body={bodies[m.id]} error={failed[m.id]} watch={watch} />
            ))}
          </div>
        )}
        {note && <p className="conversation-note">{note}</p>}
      </div>
      <div className="conversation-side" role="complementary" aria-label={CONVERSATION.sideLabel}>
        {other && (
          <SenderPanel
            sender={{ name: other.from?.name, email: other.from?.email }}
            contactId={contactIdOf(bodies[other.id])}
            loaded={loaded}
            conversation={messages}
            localOnly={localOnly}
          />
        )}
        {progress}
      </div>
    </div>
  );
}
