// The page "Suggested": the founder works the obligation ledger by lens,
// reads conversations on demand, sees what the reading did and the tally of
// what was kept, edits or dismisses the replies Ovel prepared, and opens one
// obligation's evidence page in place of the list.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { BusyButton } from "../../components/BusyButton";
import type { ViewGivenMap } from "../../frame/given";
import { EVENTS, listenWhileMounted, normaliseError, passRanKey } from "../../ipc/client";
import {
  LEDGER_PAGE_SIZE,
  LEDGER_PASSES,
  ledgerCounts,
  ledgerGuardWindow,
  ledgerPage,
  ledgerRule,
  ledgerTally,
  ledgerViewCount,
  obligationToTask,
  preparedList,
  triageNow,
  type LedgerCounts,
  type LedgerView,
} from "../../ipc/commands";
import { mailProgress } from "../../ipc/mail";
import { cls } from "../../lib/classes";
import { focusFirst, focusLost } from "../../lib/focus";
import {
  addressedShort,
  deadlineShort,
  fromFounder,
  isDecided,
  progressLine,
  reportLines,
  standingPhrase,
  tallyLines,
  taskListPhrase,
  whoseMove,
  type GuardModel,
  type LedgerEntry,
  type TriageReport,
} from "../../lib/ledger";
import { EvidencePage } from "./EvidencePage";
import { PreparedReplies, type Draft } from "./PreparedReplies";
import { LENSES, SUGGESTED } from "./texts";
import "./suggested.css";

const errorText = (e: unknown) => normaliseError(e).message;


/** The conversations read so far by the `mail_progress` answer of a mailbox; null without one. */
function conversationsRead(progress: unknown): number | null {
  if (typeof progress !== "object" || progress === null) return null;
  const p = progress as { account?: unknown; read?: { done?: unknown } | null };
  const done = p.read?.done;
  return typeof p.account === "string" && typeof done === "number" && Number.isFinite(done) ? done : null;
}

/** An empty ledger: nothing read yet, or read and nothing found. */
const emptyLedgerLine = (read: number | null) =>
  read !== null && read > 0 ? SUGGESTED.nothingFound(read) : SUGGESTED.nothingRead;
const NOTE_MS = 5000;

/** The note that stands for a few seconds; a new one restarts the time. */
function useNote(): [string | null, (text: string) => void] {
  const [note, setNote] = useState<string | null>(null);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const show = useCallback((text: string) => {
    window.clearTimeout(timer.current);
    setNote(text);
    timer.current = window.setTimeout(() => setNote(null), NOTE_MS);
  }, []);
  return [note, show];
}

export default function SuggestedView({
  mailAccountKey: account,
  signedIn,
  localOnly,
  ownerAddresses,
  onPromoted,
  openSettings,
}: ViewGivenMap["suggested"]) {
  const [lens, setLens] = useState<LedgerView>("mine");
  const [entries, setEntries] = useState<LedgerEntry[]>([]);
  const [counts, setCounts] = useState<LedgerCounts | null>(null);
  // How many conversations Ovel has read, as the Mail page counts them.
  const [readSoFar, setReadSoFar] = useState<number | null>(null);
  const [tally, setTally] = useState<{ accepted?: number; dropped?: unknown } | null>(null);
  const [guard, setGuard] = useState<GuardModel[]>([]);
  const [drafts, setDrafts] = useState<Draft[]>([]);
  const [line, setLine] = useState<string | null>(null);
  const [report, setReport] = useState<TriageReport | null>(null);
  const [paging, setPaging] = useState(false);
  const pagingNow = useRef(false);
  const [error, setError] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [openId, setOpenId] = useState<string | null>(null);
  const [note, showNote] = useNote();

  // A ruling, an added task or the evidence page takes away the control
  // that held the focus (the row goes, or its button does, or the list is
  // replaced): the focus goes on to the entry the founder was at, or the one
  // now in its place, or the chosen lens when the list is empty; on the
  // evidence page to its way back. Nothing moves when the founder has put
  // the focus elsewhere meanwhile.
  const column = useRef<HTMLDivElement>(null);
  const entriesNow = useRef(entries);
  entriesNow.current = entries;
  const focusTo = useRef<{ id: string; index: number; settled: boolean } | null>(null);
  const keepFocusWith = (id: string, settled: boolean) => {
    focusTo.current = { id, index: entriesNow.current.findIndex((e) => e.id === id), settled };
  };
  useLayoutEffect(() => {
    const to = focusTo.current;
    if (!to) return;
    if (!focusLost()) {
      if (to.settled) focusTo.current = null;
      return;
    }
    focusTo.current = null;
    const col = column.current;
    if (openId) {
      focusFirst(document.querySelector<HTMLElement>(".evidence .evidence-back"));
      return;
    }
    const rows = [...(col?.querySelectorAll<HTMLElement>("li.entry") ?? [])];
    const row = rows.find((r) => r.dataset.entry === to.id) ?? rows[Math.min(Math.max(to.index, 0), rows.length - 1)];
    focusFirst(row?.querySelector<HTMLElement>(".entry-open"), col?.querySelector<HTMLElement>(".suggested-lenses [aria-pressed='true']"));
  });

  // Answers that arrive after the account or the lens changed are dropped.
  const scope = useRef({ account, lens, n: 0 });
  const shown = useRef(0);
  shown.current = entries.length;

  const load = useCallback(
    async (keep: number) => {
      const at = scope.current;
      const acc = at.account;
      if (!acc) return;
      const live = () => scope.current === at;
      try {
        const [page, t, c] = await Promise.all([
          ledgerPage(acc, at.lens, 0, Math.max(keep, LEDGER_PAGE_SIZE)),
          ledgerTally(acc),
          ledgerCounts(acc),
        ]);
        if (!live()) return;
        setEntries(Array.isArray(page) ? (page as LedgerEntry[]) : []);
        setTally((t ?? null) as typeof tally);
        setCounts(c ?? null);
        setError(null);
        ledgerGuardWindow(acc).then(
          (g) => live() && setGuard(Array.isArray(g) ? (g as GuardModel[]) : []),
          () => live() && setGuard([]),
        );
        preparedList().then(
          (d) => live() && setDrafts(Array.isArray(d) ? (d as Draft[]) : []),
          () => live() && setDrafts([]),
        );
        mailProgress().then(
          (p) => live() && setReadSoFar(conversationsRead(p)),
          () => live() && setReadSoFar(null),
        );
      } catch (e) {
        if (live()) setError(errorText(e));
      } finally {
        if (live()) setLoaded(true);
      }
    },
    [],
  );

  useEffect(() => {
    const before = scope.current;
    scope.current = { account, lens, n: before.n + 1 };
    if (before.account !== account) {
      setEntries([]);
      setCounts(null);
      setTally(null);
      setGuard([]);
      setDrafts([]);
      setLoaded(false);
      setOpenId(null);
    }
    void load(0);
  }, [account, lens, load]);

  const reload = useCallback(() => load(shown.current), [load]);

  // A page left open shows what the background passes found since it
  // opened, as The day does: the asks triage read, the replies prepared.
  useEffect(
    () =>
      listenWhileMounted(EVENTS.passRan, (e) => {
        if (LEDGER_PASSES.has(passRanKey(e.payload) ?? "")) void reload();
      }),
    [reload],
  );

  const more = useCallback(async () => {
    const at = scope.current;
    if (!at.account || pagingNow.current) return;
    pagingNow.current = true;
    setPaging(true);
    try {
      const page = await ledgerPage(at.account, at.lens, shown.current, LEDGER_PAGE_SIZE);
      if (scope.current !== at) return;
      const fresh = Array.isArray(page) ? (page as LedgerEntry[]) : [];
      setEntries((old) => {
        const ids = new Set(old.map((e) => e.id));
        return [...old, ...fresh.filter((e) => !ids.has(e.id))];
      });
    } catch (e) {
      if (scope.current === at) setError(errorText(e));
    } finally {
      pagingNow.current = false;
      setPaging(false);
    }
  }, []);

  const rule = useCallback(
    async (id: string, verdict: "open" | "done" | "not_owed") => {
      keepFocusWith(id, false);
      try {
        await ledgerRule(id, verdict);
        await reload();
        showNote(SUGGESTED.ruled[verdict]);
      } catch (e) {
        setError(errorText(e));
      } finally {
        if (focusTo.current) focusTo.current.settled = true;
      }
    },
    [reload, showNote],
  );

  const promote = useCallback(
    async (entry: LedgerEntry) => {
      keepFocusWith(entry.id, false);
      try {
        await obligationToTask(entry.id);
        await reload();
        showNote(SUGGESTED.added);
        onPromoted();
      } catch (e) {
        setError(errorText(e));
      } finally {
        if (focusTo.current) focusTo.current.settled = true;
      }
    },
    [reload, showNote, onPromoted],
  );

  const openEntry = (id: string) => {
    keepFocusWith(id, true);
    setOpenId(id);
  };

  const read = useCallback(async () => {
    if (line !== null) return;
    setLine(SUGGESTED.readingStart);
    setError(null);
    try {
      const r = await triageNow({ limit: 15 }, (ev) => {
        const next = progressLine((ev ?? {}) as Parameters<typeof progressLine>[0]);
        if (next) setLine(next);
      });
      setReport((r ?? {}) as TriageReport);
      await reload();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLine(null);
    }
  }, [line, reload]);

  if (!account) {
    return (
      <div className="col suggested">
        <p className="suggested-none">{localOnly ? SUGGESTED.noAccountLocal : SUGGESTED.noAccount}</p>
      </div>
    );
  }

  if (openId) {
    return (
      <EvidencePage
        id={openId}
        onBack={() => {
          keepFocusWith(openId, true);
          setOpenId(null);
        }}
        onRule={rule}
        onPromote={signedIn ? promote : undefined}
        owners={ownerAddresses}
      />
    );
  }

  const count = ledgerViewCount(counts, lens);
  const ovelAdded = counts?.ovelAdded ?? 0;
  const hidden = counts?.hidden ?? 0;
  const partial = loaded && entries.length < count;
  const left = Math.min(LEDGER_PAGE_SIZE, count - entries.length);
  const tallied = tally ? tallyLines(tally, guard) : null;
  const lines = report ? reportLines(report) : null;

  return (
    <div className="col suggested" ref={column}>
      <header className="suggested-head">
        <div className="suggested-title">
          <h1>{SUGGESTED.title}</h1>
          <p className="suggested-promise">
            {localOnly ? SUGGESTED.promiseLocal : SUGGESTED.promise} {SUGGESTED.theirMove}
          </p>
          {ovelAdded > 0 && <p className="suggested-added">{SUGGESTED.ovelAdded(ovelAdded)}</p>}
        </div>
        <div className="suggested-read">
          <button type="button" className="suggested-readbtn" disabled={line !== null} onClick={() => void read()}>
            {line ?? SUGGESTED.read}
          </button>
          {lines && line === null && (
            <div className="suggested-report">
              <p className="suggested-report-line">{lines.line}</p>
              {lines.unreadable && <p className="suggested-report-warn">{lines.unreadable}</p>}
              {lines.truncated && <p className="suggested-report-warn">{lines.truncated}</p>}
            </div>
          )}
        </div>
      </header>

      {error && (
        <p className="suggested-error" role="alert">
          {error}
        </p>
      )}

      <PreparedReplies drafts={drafts} reload={reload} open={openEntry} />

      <nav className="suggested-lenses" aria-label={SUGGESTED.lensesLabel}>
        {LENSES.map((l) => (
          <button
            key={l.id}
            type="button"
            className={cls("lens", lens === l.id && "is-on")}
            aria-pressed={lens === l.id}
            onClick={() => setLens(l.id)}
          >
            {l.label} <span className="lens-count">{ledgerViewCount(counts, l.id)}</span>
          </button>
        ))}
        <button
          type="button"
          className={cls("lens", "lens-decided", lens === "decided" && "is-on")}
          aria-pressed={lens === "decided"}
          onClick={() => setLens(lens === "decided" ? "mine" : "decided")}
        >
          {SUGGESTED.decided} <span className="lens-count">{ledgerViewCount(counts, "decided")}</span>
        </button>
      </nav>

      {hidden > 0 && (
        <p className="suggested-hidden">
          {SUGGESTED.hidden(hidden)}
          {openSettings && (
            <button type="button" className="ghost" onClick={openSettings}>
              {SUGGESTED.changeFiling}
            </button>
          )}
        </p>
      )}

      <p className="suggested-note" aria-live="polite">
        {note}
      </p>

      {entries.length > 0 ? (
        <ul className="entries">
          {entries.map((e) => (
            <EntryRow
              key={e.id}
              entry={e}
              canAdd={signedIn}
              owners={ownerAddresses}
              onOpen={() => openEntry(e.id)}
              onRule={rule}
              onPromote={promote}
            />
          ))}
        </ul>
      ) : (
        loaded && <p className="suggested-empty">{(counts?.total ?? 0) === 0 ? emptyLedgerLine(readSoFar) : SUGGESTED.empty[lens]}</p>
      )}

      {partial && <PartialFooter shown={entries.length} count={count} left={left} paging={paging} more={more} />}

      {tallied && (
        <footer className="suggested-tally">
          <p>{tallied.considered}</p>
          {tallied.fortnight && <p>{tallied.fortnight}</p>}
          {tallied.reasons.length > 0 && (
            <ul>
              {tallied.reasons.map((r, i) => (
                <li key={i}>
                  <span className="tally-count">{r.count}</span> {r.words}
                </li>
              ))}
            </ul>
          )}
        </footer>
      )}
    </div>
  );
}

function PartialFooter({ shown, count, left, paging, more }: { shown: number; count: number; left: number; paging: boolean; more: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const latest = useRef(more);
  latest.current = more;
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver((seen) => {
      if (seen.some((s) => s.isIntersecting)) latest.current();
    });
    io.observe(el);
    return () => io.disconnect();
  }, [shown]);
  return (
    <div className="suggested-more" ref={ref}>
      {SUGGESTED.showing(shown, count)}
      <button type="button" className="ghost" disabled={paging} onClick={more}>
        {paging ? SUGGESTED.loading : SUGGESTED.showMore(left)}
      </button>
    </div>
  );
}

interface RowProps {
  entry: LedgerEntry;
  canAdd: boolean;
  /** The founder's addresses in lower case. */
  owners: readonly string[];
  onOpen: () => void;
  onRule: (id: string, verdict: "open" | "done" | "not_owed") => Promise<void>;
  onPromote: (entry: LedgerEntry) => Promise<void>;
}

function EntryRow({ entry: e, canAdd, owners, onOpen, onRule, onPromote }: RowProps) {
  const decided = isDecided(e);
  const due = deadlineShort(e);
  const addressed = addressedShort(e, fromFounder(e, owners));
  const standing = standingPhrase(e.standing);
  const ball = e.ballInCourt === "me" || e.ballInCourt === "them" ? e.ballInCourt : "shared";
  return (
    <li className={cls("entry", decided && "is-decided")} data-entry={e.id} data-decided={decided || undefined}>
      <div className="entry-main">
        <button type="button" className="entry-open" onClick={onOpen}>
          <span className="entry-action">{e.actionText}</span>
          {e.evidenceQuote && <span className="entry-quote">{e.evidenceQuote}</span>}
        </button>
        <p className="entry-meta">
          <span className={cls("entry-ball", `is-${ball}`)}>{whoseMove(e.ballInCourt)}</span>
          {(e.evidenceSubject || e.chainTitle) && <span className="entry-subject">{e.evidenceSubject || e.chainTitle}</span>}
          {due && <span className={cls("entry-due", due.untrusted && "is-untrusted")}>{due.text}</span>}
          {addressed && <span className="entry-addressed">{addressed}</span>}
          {standing && <span className="entry-standing">{standing}</span>}
          {e.promotedTaskId && <span className="entry-task">{taskListPhrase(e.promotedBy)}</span>}
        </p>
      </div>
      <div className="entry-acts">
        {decided ? (
          <BusyButton label="Reopen" busyLabel="Reopening…" className="do is-primary" action={() => onRule(e.id, "open")} />
        ) : (
          <>
            {!e.promotedTaskId && canAdd && (
              <BusyButton label="Add as task" busyLabel="Adding as task…" className="do is-primary" action={() => onPromote(e)} />
            )}
            <BusyButton label="Done" busyLabel="Marking…" className="do" action={() => onRule(e.id, "done")} />
            <BusyButton label="Not mine" busyLabel="Ruling…" className="do" action={() => onRule(e.id, "not_owed")} />
          </>
        )}
      </div>
    </li>
  );
}
