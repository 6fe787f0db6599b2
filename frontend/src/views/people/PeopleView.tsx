// The page "People": the founder's contact book in two lenses, the orbit
// and the index, narrowed by band, search and the automated switch. Every
// page of the contact book is read, one after another.
import { useEffect, useMemo, useState } from "react";
import { Notice } from "../../components/Notice";
import type { ViewGivenMap } from "../../frame/given";
import { REDUCED_MOTION, useMediaQuery } from "../../hooks/useMediaQuery";
import { cls } from "../../lib/classes";
import { FEEDS, useCloudPager } from "../../loaders/cloudPager";
import { Dossier } from "./Dossier";
import { IndexLens } from "./IndexLens";
import { Orbit } from "./Orbit";
import {
  BANDS,
  bandCounts,
  companyLinks,
  drawnLinks,
  isQuiet,
  readLens,
  shownContacts,
  toContact,
  writeLens,
  type Band,
  type Lens,
} from "./people";
import { PEOPLE } from "./texts";
import "./people.css";

const EXTRA = { limit: FEEDS.contacts.pageSize };

export default function PeopleView({ scopes, localOnly, onSignIn }: ViewGivenMap["contacts"]) {
  const pager = useCloudPager<Record<string, unknown>>(
    FEEDS.contacts.command,
    scopes,
    FEEDS.contacts.scope,
    FEEDS.contacts.read as (a: unknown) => { items: Record<string, unknown>[]; next: string | null },
    EXTRA,
  );
  const { hasMore, loading, paging, error, loadMore } = pager;
  useEffect(() => {
    if (hasMore && !loading && !paging && !error) loadMore();
  }, [hasMore, loading, paging, error, loadMore]);

  const [lens, setLens] = useState<Lens>(readLens);
  const [band, setBand] = useState<Band>("all");
  const [search, setSearch] = useState("");
  const [automated, setAutomated] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const reduced = useMediaQuery(REDUCED_MOTION);

  const choose = (next: Lens) => {
    setLens(next);
    writeLens(next);
  };

  const all = useMemo(() => {
    const now = new Date();
    return pager.items.map((raw) => toContact(raw, now));
  }, [pager.items]);
  const links = useMemo(() => companyLinks(all), [all]);
  const shown = useMemo(() => shownContacts(all, { automated, band, search }), [all, automated, band, search]);
  const drawn = useMemo(() => drawnLinks(links, shown), [links, shown]);
  const counts = useMemo(() => bandCounts(all, automated), [all, automated]);
  const automatedCount = all.filter((c) => c.kind === "automated").length;
  const quiet = shown.filter(isQuiet).length;
  const person = all.find((c) => c.id === selected) ?? null;

  const reading = pager.loading && all.length === 0;
  // The contact book is the account's: where it cannot be read (local-only,
  // signed out) there is no count of it to give, and "0 people" beside the
  // Mail page's People would be a count of nothing.
  const counted = pager.permitted === true && !localOnly;
  const nothingShown = all.length > 0 && shown.length === 0;

  return (
    <div className={cls("col contacts", `is-${lens}`)} data-lens={lens}>
      <header className="page-head contacts-head">
        <div className="contacts-tabs" role="tablist" aria-label={PEOPLE.tabs}>
          {(["orbit", "index"] as const).map((l) => (
            <button
              key={l}
              type="button"
              role="tab"
              aria-selected={lens === l}
              className={cls("contacts-tab", lens === l && "is-on")}
              onClick={() => choose(l)}
            >
              {l === "orbit" ? PEOPLE.orbitTab : PEOPLE.indexTab}
            </button>
          ))}
        </div>
        <input
          type="search"
          className="contacts-search"
          placeholder={PEOPLE.search}
          aria-label={PEOPLE.searchLabel}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        {counted && <p className="meta contacts-count">{PEOPLE.count(shown.length, quiet)}</p>}
      </header>
      <div className="contacts-bands">
        {BANDS.map((b) => (
          <button
            key={b}
            type="button"
            className={cls("contacts-band", band === b && "is-on")}
            aria-pressed={band === b}
            onClick={() => setBand(b)}
          >
            {PEOPLE.bands[b]} {counted && <span className="contacts-band-count">{counts[b]}</span>}
          </button>
        ))}
        {counted && (
          <p className="contacts-automated">
            {PEOPLE.automated(automatedCount, automated)}
            {" · "}
            <button type="button" className="contacts-automated-switch" onClick={() => setAutomated((a) => !a)}>
              {automated ? PEOPLE.hideAutomated : PEOPLE.showAutomated}
            </button>
          </p>
        )}
      </div>
      <Notice
        subject={PEOPLE.subject}
        permitted={pager.permitted}
        localOnly={localOnly}
        error={pager.error}
        empty={!pager.loading && !pager.paging && all.length === 0}
        emptyLine={PEOPLE.empty}
        onSignIn={onSignIn}
        onRetry={pager.reload}
      />
      {reading && <p className="contacts-reading">{PEOPLE.reading}</p>}
      {nothingShown && (
        <p className="contacts-none">{search.trim() ? PEOPLE.noMatch(search.trim()) : PEOPLE.noneInBand}</p>
      )}
      {lens === "orbit" ? (
        <div className="contacts-orbit">
          <div className="contacts-orbit-col">
            <h2 className="people-col-head">{PEOPLE.orbitHead}</h2>
            <p className="contacts-orbit-note">{PEOPLE.orbitNote}</p>
            <Orbit shown={shown} links={drawn} selected={selected} onSelect={setSelected} reduced={reduced} />
          </div>
          <Dossier person={person} permitted={pager.permitted} />
        </div>
      ) : (
        <IndexLens shown={shown} onSelect={setSelected} />
      )}
    </div>
  );
}
