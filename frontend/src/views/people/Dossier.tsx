// The dossier beside the orbit: the chosen person's facts, and what the
// contact book's detail adds once it answers.
import { useEffect, useState } from "react";
import { normaliseError } from "../../ipc/client";
import { contact as readContact, type ContactDetail } from "../../ipc/contacts";
import { cls } from "../../lib/classes";
import { age, isQuiet, roleLine, type Contact } from "./people";
import { PEOPLE } from "./texts";

interface Read {
  id: string;
  detail: ContactDetail | null;
  error: string | null;
}

export function Dossier({ person, permitted }: { person: Contact | null; permitted: boolean | null }) {
  const [read, setRead] = useState<Read | null>(null);
  const id = person?.id ?? null;

  useEffect(() => {
    if (!id || permitted !== true) return;
    let live = true;
    readContact(id).then(
      (detail) => live && setRead({ id, detail, error: null }),
      (e: unknown) => live && setRead({ id, detail: null, error: normaliseError(e).message || PEOPLE.cannotOpen }),
    );
    return () => {
      live = false;
    };
  }, [id, permitted]);

  if (!person) {
    return (
      <aside className="dossier is-empty">
        <h2 className="dossier-none">{PEOPLE.nobody}</h2>
        <p className="dossier-why">{PEOPLE.nobodyWhy}</p>
      </aside>
    );
  }
  const mine = read?.id === person.id ? read : null;
  const touches = mine?.detail?.stats?.email_count;
  const notes = typeof mine?.detail?.notes === "string" ? mine.detail.notes.trim() : "";
  return (
    <aside className="dossier" aria-label={person.name}>
      <p className="eyebrow-plain dossier-eyebrow">{PEOPLE.thread}</p>
      <h2 className="dossier-name">{person.name}</h2>
      <p className="dossier-role">{roleLine(person)}</p>
      <dl className="dossier-facts">
        <dt>{PEOPLE.lastTouch}</dt>
        <dd className={cls(isQuiet(person) && "is-quiet")}>
          {age(person.daysAgo)}
          {isQuiet(person) && PEOPLE.quiet}
        </dd>
        <dt>{PEOPLE.source}</dt>
        <dd>{person.source}</dd>
        <dt>{PEOPLE.touches}</dt>
        <dd className="dossier-touches">{typeof touches === "number" ? touches : PEOPLE.unknownCount}</dd>
        <dt>{PEOPLE.enrichment}</dt>
        <dd className={cls(person.enrichmentStatus === "enriched" && "is-settled")}>{person.enrichmentStatus}</dd>
      </dl>
      {notes && <p className="dossier-notes">{notes}</p>}
      {mine?.error && (
        <p className="dossier-error" role="alert">
          {mine.error}
        </p>
      )}
      <button type="button" className="ghost dossier-draft">
        {PEOPLE.draft}
      </button>
    </aside>
  );
}
