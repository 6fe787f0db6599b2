// The page "Day": how the day stands in one sentence, the line under it, the
// actions that lead on, and the day spine. With a cloud session it leads
// with the morning brief; in local-only mode it speaks from the local index.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Notice } from "../../components/Notice";
import type { ViewGivenMap } from "../../frame/given";
import {
  indexStats,
  ledgerCounts,
  ledgerList,
  preparedList,
  recentConversations,
  type Brief,
} from "../../ipc/commands";
import { mailProgress } from "../../ipc/mail";
import { emphasis, type Piece } from "../../lib/format";
import type { LedgerEntry } from "../../lib/ledger";
import { useBrief, usePassStatus } from "../../loaders/watchers";
import {
  BRIEF_FOLLOWS,
  briefFollows,
  briefMark,
  closingStrip,
  coverageNote,
  localLine,
  localSentence,
  readStats,
  spineRows,
  suggestedCount,
  type Chain,
  type Draft,
  type LocalCounts,
  type Stats,
  type TriageRun,
} from "./day";
import "./day.css";

type Props = ViewGivenMap["day"];

const list = <T,>(v: PromiseSettledResult<unknown>): T[] => (v.status === "fulfilled" && Array.isArray(v.value) ? (v.value as T[]) : []);

function Pieces({ pieces, as: Strong }: { pieces: Piece[]; as: "em" | "strong" }) {
  return (
    <>
      {pieces.map((p, i) => (p.strong ? <Strong key={i}>{p.text}</Strong> : <span key={i}>{p.text}</span>))}
    </>
  );
}

function Head({ sentence, line, mark, note, children }: { sentence: ReactNode; line?: ReactNode; mark?: ReactNode; note?: ReactNode; children?: ReactNode }) {
  return (
    <header className="day-head">
      <h1 className="day-sentence">{sentence}</h1>
      {line != null && <p className="day-line">{line}</p>}
      {mark}
      {note}
      {children && <div className="day-acts">{children}</div>}
    </header>
  );
}

export default function DayView(props: Props) {
  const b = useBrief(props.scopes);
  if (b.brief) return <BriefPage brief={b.brief} {...props} />;
  const notice = (empty: boolean) => (
    <Notice
      subject="your brief"
      permitted={b.permitted}
      error={b.error}
      empty={empty}
      emptyLine="Ovel writes the brief early. There isn’t one within the last seven days."
      onSignIn={props.onSignIn}
      onRetry={b.reload}
    />
  );
  if (b.permitted === true) {
    return (
      <div className="col day">
        <Head sentence={b.loading ? "Reading…" : "Nothing yet this morning."} />
        {notice(!b.loading && !b.error)}
      </div>
    );
  }
  if (props.localOnly) return <LocalPage {...props} />;
  return (
    <div className="col day">
      <Head sentence={b.permitted === null ? "Reading…" : "Your brief isn’t reachable yet."} />
      {notice(false)}
    </div>
  );
}

function BriefPage({ brief, show, mailAccountKey, ownerAddresses }: { brief: Brief } & Props) {
  const note = coverageNote(brief.coverage);
  const mark = briefMark(brief);
  const follows = briefFollows(brief, usePassStatus().byKey("brief"));
  return (
    <div className="col day">
      <Head
        sentence={<Pieces pieces={emphasis(brief.headline ?? "")} as="em" />}
        line={<Pieces pieces={emphasis(brief.content)} as="strong" />}
        mark={
          <>
            <p className={mark.stale ? "day-mark is-stale" : "day-mark"}>{mark.text}</p>
            {follows && <p className="day-mark day-follows">{BRIEF_FOLLOWS}</p>}
          </>
        }
        note={note && <p className="day-coverage">{note}</p>}
      >
        <button type="button" className="go" onClick={() => show("mail")}>
          Read the mail
        </button>
        <button type="button" className="ghost" onClick={() => show("calendar")}>
          See the day
        </button>
      </Head>
      <Spine account={mailAccountKey} owners={ownerAddresses} show={show} />
    </div>
  );
}

function LocalPage({ show, mailAccountKey: account, ownerAddresses }: Props) {
  const passes = usePassStatus();
  const triageAt = passes.byKey("triage")?.lastRunAt ?? null;
  const [state, setState] = useState<{ loading: boolean; stats: Stats | null; counts: LocalCounts | null }>({
    loading: true,
    stats: null,
    counts: null,
  });
  const generation = useRef(0);

  useEffect(() => {
    const g = ++generation.current;
    Promise.allSettled([
      indexStats(),
      account ? ledgerCounts(account) : Promise.reject(new Error("no account")),
      mailProgress(),
    ]).then(([s, c, p]) => {
      if (g !== generation.current) return;
      setState({
        loading: false,
        stats: s.status === "fulfilled" ? readStats(s.value, p.status === "fulfilled" ? p.value : null) : null,
        counts: c.status === "fulfilled" && c.value && typeof c.value === "object" ? (c.value as LocalCounts) : null,
      });
    });
    return () => {
      generation.current++;
    };
  }, [account, triageAt]);

  const suggested = suggestedCount(state.counts);
  return (
    <div className="col day">
      <Head
        sentence={<Pieces pieces={localSentence(state.loading, state.stats, state.counts)} as="em" />}
        line={<Pieces pieces={localLine(state.loading, state.stats)} as="strong" />}
      >
        {suggested > 0 ? (
          <>
            <button type="button" className="go" onClick={() => show("suggested")}>
              See suggestions
            </button>
            <button type="button" className="ghost" onClick={() => show("mail")}>
              Read the mail
            </button>
          </>
        ) : (
          <button type="button" className="go" onClick={() => show("mail")}>
            Read the mail
          </button>
        )}
      </Head>
      <Spine account={account} owners={ownerAddresses} show={show} />
    </div>
  );
}

interface SpineInputs {
  drafts: Draft[];
  ledger: LedgerEntry[];
  chains: Chain[];
  stats: Stats | null;
}

interface SpineProps {
  account: string | null;
  owners: readonly string[];
  show: (view: string) => void;
}

function Spine({ account, owners, show }: SpineProps) {
  const passes = usePassStatus();
  const triage = passes.byKey("triage");
  const triageAt = triage?.lastRunAt ?? null;
  const prepareAt = passes.byKey("prepare")?.lastRunAt ?? null;
  const [inputs, setInputs] = useState<SpineInputs | null>(null);
  const generation = useRef(0);

  useEffect(() => {
    const g = ++generation.current;
    Promise.allSettled([
      preparedList(),
      account ? ledgerList(account, false, 50) : Promise.resolve([]),
      recentConversations(40),
      indexStats(),
      mailProgress(),
    ]).then(([d, l, c, s, p]) => {
      // An answer for a previous account, or an older read, is dropped.
      if (g !== generation.current) return;
      setInputs({
        drafts: list<Draft>(d),
        ledger: list<LedgerEntry>(l),
        chains: list<Chain>(c),
        stats: s.status === "fulfilled" ? readStats(s.value, p.status === "fulfilled" ? p.value : null) : null,
      });
    });
    return () => {
      generation.current++;
    };
  }, [account, triageAt, prepareAt]);

  if (!inputs) return null;
  const rows = spineRows(inputs.drafts, inputs.ledger, inputs.chains, owners);
  const [top, read] = closingStrip(inputs.stats, triage as TriageRun | null);
  return (
    <section className="spine" aria-label="The day spine">
      <ul>
        {rows.map((r) => (
          <li key={r.key} className={`spine-row is-${r.kind}`}>
            <span className="spine-tag">{r.tag}</span>
            <span className="spine-what">
              <span className="spine-title">{r.title}</span>
              {r.detail && <span className="spine-detail">{r.detail}</span>}
              {r.note && <span className="spine-note">{r.note}</span>}
            </span>
            <button type="button" className="ghost" onClick={() => show(r.to)}>
              {r.action}
            </button>
          </li>
        ))}
      </ul>
      <p className="spine-close">
        <span className="spine-top">{top}</span> <span className="spine-read">{read}</span>
      </p>
    </section>
  );
}
