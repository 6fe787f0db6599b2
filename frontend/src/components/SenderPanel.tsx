// The panel beside an open conversation: who wrote, what Ovel read in their
// messages, what the contact book knows of them and what else they sent.
// The mail part works from the messages already loaded, so it shows even
// when the contact book cannot be reached.
import { useEffect, useMemo, useState } from "react";
import { contact, type ContactDetail } from "../ipc/contacts";
import { openExternal } from "../ipc/external";
import type { MailboxMessage } from "../ipc/mail";
import { ownSummary, shortDate, subject as subjectOf } from "../lib/format";
import { addressKey } from "../lib/imagesAlways";
import { SENDER } from "./mailTexts";

export interface SenderPanelProps {
  sender: { name?: string | null; email?: string | null };
  /** Not known yet (undefined), none (null), or the contact's id. */
  contactId: string | null | undefined;
  /** Every message the mailbox list has loaded. */
  loaded: readonly MailboxMessage[];
  /** The conversation's messages. */
  conversation: readonly MailboxMessage[];
  localOnly: boolean;
}

type Lookup =
  | { state: "unknown" }
  | { state: "none" }
  | { state: "loading" }
  | { state: "known"; contact: ContactDetail }
  | { state: "unreachable" };

const RECENT_SHOWN = 6;

function useContact(contactId: string | null | undefined): Lookup {
  const [lookup, setLookup] = useState<Lookup>({ state: "unknown" });
  useEffect(() => {
    if (contactId === undefined) {
      setLookup({ state: "unknown" });
      return;
    }
    if (contactId === null) {
      setLookup({ state: "none" });
      return;
    }
    let live = true;
    setLookup({ state: "loading" });
    contact(contactId).then(
      (c) => {
        if (!live) return;
        const ok = typeof c === "object" && c !== null && !Array.isArray(c);
        setLookup(ok ? { state: "known", contact: c } : { state: "unreachable" });
      },
      () => {
        if (live) setLookup({ state: "unreachable" });
      },
    );
    return () => {
      live = false;
    };
  }, [contactId]);
  return lookup;
}

const trimmed = (v: unknown) => (typeof v === "string" ? v.trim() : "");
const firstName = (name: string | null | undefined) => trimmed(name).split(/\s+/)[0] ?? "";

export function SenderPanel({ sender, contactId, loaded, conversation, localOnly }: SenderPanelProps) {
  const lookup = useContact(contactId);
  const known = lookup.state === "known" ? lookup.contact : null;
  const senderName = trimmed(sender.name);
  const address = trimmed(sender.email);
  const shownName = trimmed(known?.name) || senderName || address;
  const key = addressKey(address);

  const reads = useMemo(
    () =>
      conversation
        .map((m) => ({ message: m, summary: ownSummary(m.analysis?.summary) }))
        .filter((r): r is { message: MailboxMessage; summary: string } => r.summary !== null),
    [conversation],
  );

  const fromThem = useMemo(() => loaded.filter((m) => key !== "" && addressKey(m.from?.email) === key), [loaded, key]);
  const others = useMemo(() => {
    const inConversation = new Set(conversation.map((m) => m.id));
    return fromThem
      .filter((m) => !inConversation.has(m.id))
      .sort((a, b) => (a.received_at < b.received_at ? 1 : a.received_at > b.received_at ? -1 : 0))
      .slice(0, RECENT_SHOWN);
  }, [fromThem, conversation]);

  const roleLine = known ? [trimmed(known.role), trimmed(known.company)].filter(Boolean).join(" at ") : "";
  const tags = known && Array.isArray(known.tags) ? known.tags.filter((t) => typeof t === "string" && t.trim()) : [];
  const notes = trimmed(known?.notes);
  const linkedIn = trimmed(known?.linkedin_url);

  return (
    <aside className="sender" aria-label={SENDER.label(shownName)}>
      <h3 className="sender-name">{shownName}</h3>
      {senderName && address && <p className="sender-address">{address}</p>}
      {/* What the contact book said; the mail this machine holds follows below. */}
      {lookup.state === "loading" && <p className="sender-lookup">{SENDER.looking}</p>}
      {lookup.state === "unreachable" && (
        <p className="sender-lookup">{localOnly ? SENDER.unreachableLocal : SENDER.unreachable}</p>
      )}
      {lookup.state === "none" && <p className="sender-lookup">{SENDER.none}</p>}

      {reads.length > 0 && (
        <section className="sender-part">
          <h4 className="eyebrow-plain sender-head">{SENDER.read(reads.length)}</h4>
          {reads.map(({ message, summary }) => (
            <div className="sender-read" key={message.id}>
              {reads.length > 1 && (
                <div className="sender-read-head">
                  {firstName(message.from?.name) || trimmed(message.from?.email)} · {shortDate(message.received_at)}
                </div>
              )}
              <p className="selectable">{summary}</p>
            </div>
          ))}
        </section>
      )}

      {known && (
        <section className="sender-part">
          {roleLine && <p className="sender-role">{roleLine}</p>}
          {trimmed(known.headline) && <p className="sender-headline">{trimmed(known.headline)}</p>}
          {tags.length > 0 && (
            <ul className="sender-tags">
              {tags.map((t) => (
                <li key={t}>{t}</li>
              ))}
            </ul>
          )}
          {notes && (
            <>
              <h4 className="eyebrow-plain sender-head">{SENDER.yourNote}</h4>
              <p className="selectable">{notes}</p>
            </>
          )}
          {linkedIn && (
            <button type="button" className="ghost" onClick={() => openExternal(linkedIn).catch(() => {})}>
              {SENDER.linkedIn}
            </button>
          )}
        </section>
      )}

      <section className="sender-part">
        <h4 className="eyebrow-plain sender-head">
          {SENDER.recent}
          {fromThem.length > 0 && <em>{fromThem.length.toLocaleString()}</em>}
        </h4>
        {others.length > 0 ? (
          <ul className="sender-recent">
            {others.map((m) => {
              const s = subjectOf(m.subject);
              return (
                <li key={m.id}>
                  <span className={s.missing ? "is-missing" : undefined}>{s.missing ? SENDER.noSubject : s.text}</span>
                  <span className="sender-date">{shortDate(m.received_at)}</span>
                </li>
              );
            })}
          </ul>
        ) : (
          <p className="sender-quiet">{fromThem.length > 0 ? SENDER.nothingElse : SENDER.first}</p>
        )}
      </section>

      <p className="sender-later">{SENDER.noteLater}</p>
    </aside>
  );
}
