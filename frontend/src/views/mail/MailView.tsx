// The page "Mail": the founder's mail as the local index holds it (or the
// hosted mailbox when the index holds none), grouped by day and filtered by
// mailbox, toggles and search, with a conversation opened in place; beside
// it what Ovel has done with the mailbox and what it is doing now.
//
// The list is drawn by a memoised component whose inputs change only with
// the loaded messages: the minute's progress poll and the 3-second line of
// what runs now redraw their own corners, never the rows.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { anyDialogOpen } from "../../components/Modal";
import { NavList } from "../../components/NavList";
import { Notice } from "../../components/Notice";
import { RefreshButton } from "../../components/RefreshButton";
import { SearchField } from "../../components/SearchField";
import { Select } from "../../components/Select";
import type { ViewGivenMap } from "../../frame/given";
import { useKeptPlace } from "../../hooks/useKeptPlace";
import { useMediaQuery } from "../../hooks/useMediaQuery";
import type { MailboxSize } from "../../ipc/commands";
import type { MailboxMessage } from "../../ipc/mail";
import { cls } from "../../lib/classes";
import { focusFirst, focusLost } from "../../lib/focus";
import { useMailboxPager } from "../../loaders/mailboxPager";
import { useFacets, usePassStatus } from "../../loaders/watchers";
import { Conversation } from "./Conversation";
import { earlierCount, shownConversation, threadMessages } from "./conversation";
import {
  conversationCount,
  conversationRows,
  countLine,
  dayGroups,
  facetRow,
  filterActive,
  isToggle,
  mailboxLabel,
  mailboxOptions,
  navGroups,
  pagerFilter,
  readFacets,
  threadCounts,
  triageNote,
  type DayGroup,
  type Toggle,
} from "./mailboxes";
import { LeftOutNote } from "./LeftOutNote";
import { MessageRow } from "./MessageRow";
import { failureParts, partialParts, type FailureParts } from "./progress";
import { ProgressReport } from "./ProgressReport";
import { CONVERSATION, LIST } from "./texts";
import { useDoingPoll, useLeftOut, useMailProgress } from "./useMailLive";
import { CONVERSATION_PAGE, useThread } from "./useThread";
import "./mail.css";

/** A conversation asked for from elsewhere is given this long to appear among the loaded messages. */
export const LANDING_MS = 3000;
export const NARROW = "(max-width: 1000px)";
const CLOUD_PAGE_SIZE = 40;

interface ListProps {
  groups: DayGroup[];
  counts: Map<string, number>;
  local: boolean;
  onOpen: ((threadId: string) => void) | null;
}

interface DayProps {
  group: DayGroup;
  counts: Map<string, number>;
  local: boolean;
  onOpen: ((threadId: string) => void) | null;
}

// A day is drawn again only when its own rows, or their conversations'
// counts, changed: a further page redraws the days it touches, not the list.
const sameDay = (a: DayProps, b: DayProps) =>
  a.local === b.local &&
  a.onOpen === b.onOpen &&
  a.group.heading === b.group.heading &&
  a.group.rows.length === b.group.rows.length &&
  a.group.rows.every((m, i) => m === b.group.rows[i] && a.counts.get(m.thread_id) === b.counts.get(m.thread_id));

const Day = memo(function Day({ group, counts, local, onOpen }: DayProps) {
  return (
    <li className="mday">
      <h3 className="eyebrow-plain mday-head">{group.heading}</h3>
      <ul className="mday-rows">
        {group.rows.map((m) => (
          <MessageRow key={m.id} message={m} threadCount={conversationCount(m, counts)} local={local} onOpen={onOpen} />
        ))}
      </ul>
    </li>
  );
}, sameDay);

// A day is known by its heading and how many days of that heading come
// before it, not by its place: a day that mail brings above the others
// leaves the days below drawn as they were.
function dayKeys(groups: readonly DayGroup[]): string[] {
  const seen = new Map<string, number>();
  return groups.map((g) => {
    const n = seen.get(g.heading) ?? 0;
    seen.set(g.heading, n + 1);
    return `${g.heading}#${n}`;
  });
}

const MessageList = memo(function MessageList({ groups, counts, local, onOpen }: ListProps) {
  const keys = dayKeys(groups);
  return (
    <ol className="mlist">
      {groups.map((g, i) => (
        <Day key={keys[i]} group={g} counts={counts} local={local} onOpen={onOpen} />
      ))}
    </ol>
  );
});

/**
 * What the live region beside the line about the last read says: the
 * line's news without its time. A progress read that failed knows nothing
 * new, so the region keeps what it said: emptied and filled again it would
 * announce the same trouble a second time.
 */
function useMailNews(progress: unknown, parts: FailureParts | null): string {
  const said = useRef("");
  if (progress) said.current = parts ? parts.lead + parts.why : "";
  return said.current;
}

export default function MailView({
  scopes,
  localOnly,
  onSignIn,
  ownerAddresses,
  threadToOpen,
  clearThread,
}: ViewGivenMap["mail"]) {
  const [mailbox, setMailbox] = useState("inbox");
  const [toggles, setToggles] = useState<Toggle[]>([]);
  const [query, setQuery] = useState("");
  const [searchText, setSearchText] = useState("");
  const [open, setOpen] = useState<string | null>(null);
  const [landing, setLanding] = useState<string | null>(null);

  const filters = useMemo(() => ({ mailbox, toggles, query }), [mailbox, toggles, query]);
  const filter = useMemo(() => pagerFilter(filters), [filters]);
  const pager = useMailboxPager(scopes, CLOUD_PAGE_SIZE, filter);
  const facetsAnswer = useFacets();
  const facets = useMemo(() => readFacets(facetsAnswer), [facetsAnswer]);
  const passes = usePassStatus();
  const progress = useMailProgress();
  const leftOut = useLeftOut();
  const doing = useDoingPoll();
  const narrow = useMediaQuery(NARROW);

  const items = pager.items as MailboxMessage[];
  const local = pager.local;
  const hasAddress = progress?.address != null;
  const label = mailboxLabel(mailbox);

  // One row per conversation, by the day of its newest loaded message.
  const groups = useMemo(() => dayGroups(conversationRows(items), new Date()), [items]);
  const counts = useMemo(() => threadCounts(items), [items]);
  const openThread = useCallback((threadId: string) => setOpen(threadId), []);
  const listed = useMemo(() => (open ? threadMessages(items, open) : []), [items, open]);
  const thread = useThread(open, local, pager.revision);
  const { messages: spanRead, total: spanTotal, answered } = thread;
  const shown = useMemo(
    () => shownConversation(listed, { messages: spanRead, total: spanTotal, answered }, local),
    [listed, spanRead, spanTotal, answered, local],
  );

  // An open conversation stays while its messages exist: once the index
  // answers that it has none (or, from the hosted mailbox, once they have
  // left the list) it closes by itself. Its rows leaving what the list has
  // loaded say nothing of that.
  const kept = listed.length > 0 || (local && spanRead.length > 0);
  const gone = open !== null && !kept && (!local || thread.answered);
  useEffect(() => {
    if (gone) setOpen(null);
  }, [gone]);

  // A conversation asked for from elsewhere: every filter back to All mail,
  // then it opens once a loaded message belongs to it, or is given up.
  const clearRef = useRef(clearThread);
  clearRef.current = clearThread;
  useEffect(() => {
    if (!threadToOpen) return;
    setLanding(threadToOpen);
    setMailbox("all");
    setToggles([]);
    setQuery("");
    setSearchText("");
    const timer = window.setTimeout(() => {
      setLanding(null);
      clearRef.current();
    }, LANDING_MS);
    return () => window.clearTimeout(timer);
  }, [threadToOpen]);
  useEffect(() => {
    if (!landing || !items.some((m) => m.thread_id === landing)) return;
    setOpen(landing);
    setLanding(null);
    clearRef.current();
  }, [landing, items]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !anyDialogOpen()) setOpen(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);

  // Choosing a mailbox shows the whole of it: a "Show only" toggle left on
  // from the mailbox before would hide most of it without a word.
  const choose = (id: string) => {
    setOpen(null);
    if (isToggle(id)) {
      setToggles((t) => (t.includes(id) ? t.filter((x) => x !== id) : [...t, id]));
    } else {
      setMailbox(id);
      setToggles((t) => (t.length > 0 ? [] : t));
    }
  };

  const submitSearch = (text: string) => {
    setQuery(text);
    setOpen(null);
  };

  // Opening or closing the conversation takes away what held the focus (the
  // row, or the conversation's own controls): the focus goes to the
  // conversation's subject, and back to the row it was opened from, or to
  // the list's title when that row has gone. Focus the founder moved
  // elsewhere in the meantime stays where it is.
  const column = useRef<HTMLDivElement>(null);
  const reading = open !== null && kept;
  const wasReading = useRef(false);
  const lastOpen = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (reading === wasReading.current) return;
    wasReading.current = reading;
    if (reading) lastOpen.current = open;
    if (!focusLost()) return;
    const col = column.current;
    if (reading) {
      focusFirst(col?.querySelector<HTMLElement>(".conversation-subject"));
      return;
    }
    const thread = lastOpen.current;
    const row = thread ? col?.querySelector<HTMLElement>(`li[data-thread="${CSS.escape(thread)}"] > .mrow-open`) : null;
    focusFirst(row, col?.querySelector<HTMLElement>(".mail-title"));
  }, [reading, open]);

  const { refresh } = pager;
  const forgotten = useCallback(() => {
    setOpen(null);
    void refresh();
  }, [refresh]);

  // New mail read in above the row in view leaves that row where it was.
  useKeptPlace(column, "li.mrow", "data-message", reading ? null : groups, false);

  // "Older mail" keeps the focus while it reads; once nothing older is
  // left it goes, and the focus goes to the first row it brought.
  const olderButton = useRef<HTMLButtonElement>(null);
  // The rows there were when the founder asked from the keyboard, else null.
  const olderFromKeys = useRef<number | null>(null);
  const rowsShown = () => [...(column.current?.querySelectorAll<HTMLElement>("li.mrow > .mrow-open") ?? [])];
  const older = () => {
    if (pager.paging) return;
    olderFromKeys.current = document.activeElement === olderButton.current ? rowsShown().length : null;
    pager.loadMore();
  };
  useLayoutEffect(() => {
    const before = olderFromKeys.current;
    if (pager.paging || before === null) return;
    olderFromKeys.current = null;
    if (olderButton.current || !focusLost()) return;
    const rows = rowsShown();
    rows[Math.min(before, rows.length - 1)]?.focus({ preventScroll: true });
  }, [pager.paging, pager.hasMore]);

  const report = (layout: "line" | "column") =>
    progress?.account != null ? <ProgressReport progress={progress} doing={doing} layout={layout} /> : null;

  const nav = local ? (
    narrow ? (
      <div className="mail-select">
        <Select label={LIST.selectLabel} value={mailbox} options={mailboxOptions(facets)} onChange={choose} />
      </div>
    ) : (
      <NavList
        className="mail-nav"
        label={LIST.navLabel}
        groups={navGroups(facets)}
        current={mailbox}
        toggled={toggles}
        onSelect={choose}
      />
    )
  ) : null;

  const active = filterActive(filters);
  const size = local ? (pager.meta as MailboxSize | null) : null;
  const notes = [
    toggles.includes("unread") && facets && facets.unreadWithoutFlags > 0 ? LIST.unreadFlags(facets.unreadWithoutFlags) : null,
    mailbox === "spam" ? LIST.spam : null,
    triageNote(passes.byKey("triage"), new Date()),
  ].filter((n): n is string => n !== null);
  // The last read of the mailboxes failed: said over the list, whatever the
  // list shows, until a read goes through; and a read that went through
  // with something left for the next one, said as what it is, not as a
  // failure. Their time changes every minute: the line shows it (and reads
  // it out when focused), and a live region beside it announces the news
  // alone, once for each new trouble, over the list or an open
  // conversation alike.
  const failed = progress ? failureParts(progress, new Date()) : null;
  const partly = failed || !progress ? null : partialParts(progress, new Date());
  const lastRead = failed ?? partly;
  const news = useMailNews(progress, lastRead);
  const empty = !pager.loading && items.length === 0;
  const emptyLine = active ? LIST.emptyFiltered : local ? LIST.emptyLocal(label) : LIST.emptyCloud;
  const side = narrow || reading ? null : report("column");

  return (
    <div
      ref={column}
      className={reading ? "col mail is-reading" : "col mail"}
      data-narrow={narrow || undefined}
      data-nav={local ? "" : undefined}
      data-side={side ? "" : undefined}
    >
      {nav}
      <section className="mail-list">
        <header className="page-head mail-head">
          <h1 className="page-title mail-title" tabIndex={-1}>
            {local ? label : LIST.cloudTitle}
          </h1>
          <p className="mail-count meta">
            {countLine({
              loading: pager.loading,
              filters,
              loaded: items,
              hasMore: pager.hasMore,
              row: local ? facetRow(facets, mailbox) : null,
              size,
              local,
              progressAddress: hasAddress,
            })}
          </p>
          {pager.permitted === true && (
            <RefreshButton loading={pager.loading} count={local ? pager.arrived : items.length} onRefresh={pager.reload} />
          )}
        </header>
        {narrow && !reading && report("line")}
        {local && (
          <SearchField
            className="mail-search"
            value={searchText}
            onChange={setSearchText}
            onSubmit={submitSearch}
            placeholder={LIST.searchPlaceholder(label)}
            label={LIST.searchLabel}
          />
        )}
        {reading ? (
          <Conversation
            messages={shown.messages}
            total={shown.total}
            reading={shown.reading}
            earlier={local && thread.hasMore ? earlierCount(shown.messages.length, shown.total, CONVERSATION_PAGE) : 0}
            paging={thread.paging}
            onEarlier={thread.loadEarlier}
            trouble={local ? thread.error : null}
            loaded={items}
            ownerAddresses={ownerAddresses}
            localOnly={localOnly}
            listName={local ? label : CONVERSATION.cloudList}
            progress={report(narrow ? "line" : "column")}
            onBack={() => setOpen(null)}
            onForgotten={forgotten}
          />
        ) : (
          <>
            {lastRead && (
              <p className={cls("mail-note mail-last-read", failed && "is-trouble")} tabIndex={0}>
                {lastRead.lead + lastRead.when + lastRead.why}
              </p>
            )}
            {notes.map((n) => (
              <p className="mail-note" key={n}>
                {n}
              </p>
            ))}
            {local && <LeftOutNote messages={leftOut.messages} notShown={leftOut.notShown} />}
            <Notice
              subject={LIST.subject}
              permitted={pager.permitted}
              localOnly={localOnly && !local}
              error={pager.error}
              empty={empty}
              emptyLine={emptyLine}
              onSignIn={onSignIn}
              onRetry={pager.reload}
            />
            <MessageList groups={groups} counts={counts} local={hasAddress} onOpen={mailbox === "spam" ? null : openThread} />
            {pager.hasMore && (
              <button
                type="button"
                ref={olderButton}
                className="ghost mail-older"
                aria-disabled={pager.paging || undefined}
                onClick={older}
              >
                {pager.paging ? LIST.reading : LIST.older}
              </button>
            )}
            {pager.permitted === true && !pager.loading && items.length > 0 && !pager.hasMore && (
              <p className="mail-end">{active ? LIST.endFiltered : LIST.end}</p>
            )}
          </>
        )}
        <p className="mail-news" role="status" data-news="last-read">
          {news}
        </p>
      </section>
      {side && (
        <aside className="mail-side" aria-label={LIST.sideLabel}>
          {side}
        </aside>
      )}
    </div>
  );
}
