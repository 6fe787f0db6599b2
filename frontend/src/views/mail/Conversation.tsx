// One conversation, opened in place of the list: its messages oldest first
// with their bodies, what Ovel understood of it, and beside it who it is
// with and, when given, what Ovel has done with the mailbox.
import type { ReactNode } from "react";
import { ConversationSummary } from "../../components/ConversationSummary";
import { MessageBody } from "../../components/MessageBody";
import { SenderPanel } from "../../components/SenderPanel";
import { senderOf } from "../../components/SourceMessage";
import type { EmailDetail } from "../../ipc/commands";
import type { MailboxMessage } from "../../ipc/mail";
import { cls } from "../../lib/classes";
import { dateAndTime, subject as subjectOf } from "../../lib/format";
import { bodyView, useBodies, type BodyView } from "../../loaders/watchers";
import { isUrgent } from "./MessageRow";
import { displayName, missingTextNote, peopleLine, purgedLine, withWhom } from "./conversation";
import { CONVERSATION } from "./texts";

export interface ConversationProps {
  /** The conversation's messages, oldest first: those loaded and those the index read for it. */
  messages: readonly MailboxMessage[];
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
      return <p className="turn-note">{CONVERSATION.absent}</p>;
  }
}

function Turn({ message: m, view, html }: { message: MailboxMessage; view: BodyView; html: string }) {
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
    <article className={cls("turn", !m.is_read && "is-unread")} data-message={m.id}>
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
}

export function Conversation({
  messages,
  loaded,
  ownerAddresses,
  localOnly,
  listName,
  progress,
  onBack,
  onForgotten,
}: ConversationProps) {
  const ids = messages.map((m) => m.id);
  const { bodies, failed } = useBodies(ids, true);
  const last = messages[messages.length - 1];
  const other = withWhom(messages, ownerAddresses);
  const views = messages.map((m) => bodyView(bodies[m.id], failed[m.id]));
  const note = missingTextNote(views);
  const s = subjectOf(last?.subject);

  return (
    <div className="conversation">
      <div className="conversation-main">
        <button type="button" className="conversation-back ghost" onClick={onBack}>
          {CONVERSATION.back(listName)}
        </button>
        <h2 className={cls("conversation-subject", s.missing && "is-missing")} tabIndex={-1}>
          {s.text}
        </h2>
        <p className="conversation-people">{peopleLine(messages)}</p>
        {last && <ConversationSummary messageId={last.id} onForgotten={onForgotten} />}
        <div className="turns">
          {messages.map((m, i) => {
            const html = bodies[m.id]?.body_html;
            return <Turn key={m.id} message={m} view={views[i]} html={typeof html === "string" ? html : ""} />;
          })}
        </div>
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
