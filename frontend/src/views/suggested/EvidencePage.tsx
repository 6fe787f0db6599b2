// The evidence page of one obligation: the sentence it came from, checked
// again against the message this computer holds; the conversation; every
// decision made about it; how the conversation was read; and its identity.
import { useCallback, useEffect, useRef, useState } from "react";
import { BusyButton } from "../../components/BusyButton";
import { Collapsible } from "../../components/Collapsible";
import { Modal } from "../../components/Modal";
import { normaliseError } from "../../ipc/client";
import { ledgerEvidence } from "../../ipc/commands";
import { cls } from "../../lib/classes";
import { dayMonthTime } from "../../lib/format";
import {
  addressedLongOf,
  deadlineLong,
  decisionLines,
  findQuote,
  fromFounder,
  standingLong,
  whoseMove,
  type Decision,
  type LedgerEntry,
} from "../../lib/ledger";
import { EVIDENCE } from "./evidenceTexts";

export interface EvidenceMessage {
  id: string;
  fromName?: string | null;
  fromEmail?: string | null;
  receivedAt?: string | null;
  subject?: string | null;
  snippet?: string | null;
  body?: string | null;
  hasBody?: boolean | null;
}

export interface Evidence {
  entry: LedgerEntry;
  decisions?: Decision[] | null;
  chain?: {
    title?: string | null;
    summary?: string | null;
    extractedAt?: string | null;
    extractedModel?: string | null;
    extractedThroughAt?: string | null;
  } | null;
  messages?: EvidenceMessage[] | null;
}

export interface EvidenceProps {
  id: string;
  onBack: () => void;
  onRule: (id: string, verdict: "open" | "done" | "not_owed") => Promise<void>;
  onPromote?: (entry: LedgerEntry) => Promise<void>;
  /** The founder's own addresses, in lower case: mail they wrote is their own. */
  owners: readonly string[];
}

const sender = (m: EvidenceMessage) => m.fromName || m.fromEmail || "";
const textOf = (m: EvidenceMessage | undefined) => (m ? m.body || m.snippet || "" : "");
const ms = (t: string | null | undefined) => (t ? Date.parse(t) : NaN);

function Highlighted({ text, quote }: { text: string; quote: string | null | undefined }) {
  const f = findQuote(text, quote);
  if (!f) return <>{text}</>;
  return (
    <>
      {f.before}
      <mark className="evidence-found">{f.match}</mark>
      {f.after}
    </>
  );
}

export function EvidencePage({ id, onBack, onRule, onPromote, owners }: EvidenceProps) {
  const [ev, setEv] = useState<Evidence | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [ended, setEnded] = useState(false);
  const [opened, setOpened] = useState<EvidenceMessage | null>(null);
  const current = useRef(id);
  current.current = id;

  const read = useCallback(async () => {
    const asked = id;
    try {
      const answer = (await ledgerEvidence(asked, 200)) as Evidence | null;
      if (current.current !== asked) return;
      setEv(answer && answer.entry ? answer : null);
      setError(null);
    } catch (e) {
      if (current.current === asked) setError(normaliseError(e).message);
    } finally {
      if (current.current === asked) setEnded(true);
    }
  }, [id]);

  useEffect(() => {
    setEv(null);
    setEnded(false);
    void read();
  }, [read]);

  const rule = async (verdict: "open" | "done" | "not_owed") => {
    await onRule(id, verdict);
    await read();
  };
  const promote = async (entry: LedgerEntry) => {
    await onPromote?.(entry);
    await read();
  };

  const e = ev?.entry;
  const messages = ev?.messages ?? [];
  const source = e ? messages.find((m) => m.id === e.evidenceMessageId) : undefined;
  const sourceText = textOf(source);
  const quote = e?.evidenceQuote ?? "";
  const found = source ? findQuote(sourceText, quote) : null;
  const through = ms(ev?.chain?.extractedThroughAt);
  const newer = (m: EvidenceMessage) => !Number.isNaN(through) && ms(m.receivedAt) > through;
  const decided = !!e?.standing && e.standing.verdict !== "open";

  return (
    <div className="col evidence">
      <header className="evidence-head">
        <button type="button" className="ghost evidence-back" onClick={onBack}>
          {EVIDENCE.back}
        </button>
        {e && <h1>{e.actionText}</h1>}
        <p className="evidence-lead">{EVIDENCE.lead}</p>
        {error && (
          <p className="evidence-error" role="alert">
            {error}
          </p>
        )}
      </header>

      {ended && !ev && !error && <p className="evidence-gone">{EVIDENCE.gone}</p>}

      {e && ev && (
        <div className="evidence-cols">
          <section className="evidence-what">
            <div className="evidence-acts">
              {decided ? (
                <BusyButton label="Reopen" busyLabel="Reopening…" className="do" action={() => rule("open")} />
              ) : (
                <>
                  {!e.promotedTaskId && onPromote && (
                    <BusyButton label="Add as task" busyLabel="Adding as task…" className="do lead" action={() => promote(e)} />
                  )}
                  <BusyButton label="Done" busyLabel="Marking…" className="do" action={() => rule("done")} />
                  <BusyButton label="Not mine" busyLabel="Ruling…" className="do" action={() => rule("not_owed")} />
                </>
              )}
            </div>
            <dl className="evidence-facts">
              <dt>Whose move</dt>
              <dd>
                <span className={cls("entry-ball", `is-${e.ballInCourt === "me" || e.ballInCourt === "them" ? e.ballInCourt : "shared"}`)}>
                  {whoseMove(e.ballInCourt)}
                </span>{" "}
                {EVIDENCE.whoseMoveWhy}
              </dd>
              <dt>Owed by</dt>
              <dd>{e.owedBy}</dd>
              <dt>Deadline</dt>
              <dd>{deadlineLong(e)}</dd>
              <dt>Were you asked</dt>
              <dd>{addressedLongOf(e, fromFounder(e, owners))}</dd>
              <dt>Standing</dt>
              <dd>{standingLong(e.standing)}</dd>
              {e.promotedTaskId && (
                <>
                  <dt>On your task list</dt>
                  <dd>{EVIDENCE.onTaskList(e.promotedBy, dayMonthTime(e.promotedAt ?? null), e.promotedTaskId)}</dd>
                </>
              )}
              <dt>Seen</dt>
              <dd>
                {`First ${dayMonthTime(e.firstSeenAt ?? null)}`}
                {e.lastSeenAt && e.lastSeenAt !== e.firstSeenAt ? `, last ${dayMonthTime(e.lastSeenAt)}` : ""}
              </dd>
            </dl>
          </section>

          <section className="evidence-where">
            <h2>{EVIDENCE.sentence}</h2>
            <blockquote className="evidence-quote">{quote}</blockquote>
            <p className={cls("evidence-check", found && "is-passed")}>
              {!sourceText ? EVIDENCE.noText : found ? EVIDENCE.found : EVIDENCE.notFound}
            </p>
            {source ? (
              <div className="evidence-source">
                <p className="evidence-source-head">
                  <strong>{sender(source)}</strong> {dayMonthTime(source.receivedAt ?? null)}
                  {source.subject ? ` · ${source.subject}` : ""}
                </p>
                {sourceText ? (
                  <div className="evidence-source-text">
                    <Highlighted text={sourceText} quote={quote} />
                  </div>
                ) : (
                  <p>{EVIDENCE.purged}</p>
                )}
              </div>
            ) : (
              <p className="evidence-elsewhere">{EVIDENCE.elsewhere(e.evidenceMessageId ?? "")}</p>
            )}

            <h2>
              {EVIDENCE.conversation}
              {ev.chain?.title && <span className="evidence-chain-title"> {ev.chain.title}</span>}
            </h2>
            {messages.length === 0 ? (
              <p>{EVIDENCE.noMessages}</p>
            ) : (
              <ul className="evidence-messages">
                {messages.map((m) => (
                  <li key={m.id}>
                    <button
                      type="button"
                      className={cls("evidence-msg", m === source && "is-source", newer(m) && "is-after")}
                      onClick={() => setOpened(m)}
                    >
                      <span className="evidence-msg-from">{sender(m)}</span>
                      <span className="evidence-msg-subject">{m.subject || m.snippet || EVIDENCE.noSubject}</span>
                      <span className="evidence-msg-time">{dayMonthTime(m.receivedAt ?? null)}</span>
                      {newer(m) && <span className="evidence-after">{EVIDENCE.afterRead}</span>}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </section>

          <section className="evidence-how">
            <Collapsible
              title={EVIDENCE.decisions}
              trailing={<span className="panel-count">{(ev.decisions ?? []).length}</span>}
              empty={(ev.decisions ?? []).length === 0}
              emptyLine={EVIDENCE.noDecisions}
            >
              <ul className="evidence-decisions">
                {decisionLines(ev.decisions ?? [], quote).map((d, i) => (
                  <li
                    key={i}
                    className={cls("decision", d.person && "is-person", d.housekeeping && "is-housekeeping", d.finding && "is-finding")}
                  >
                    <span className="decision-at">{dayMonthTime((ev.decisions ?? [])[i].at ?? null)}</span>{" "}
                    <span className="decision-sentence">{d.sentence}</span>
                    {d.note && <span className="decision-note"> {d.note}</span>}
                  </li>
                ))}
              </ul>
            </Collapsible>
            <Collapsible title={EVIDENCE.theRead} empty={!ev.chain} emptyLine={EVIDENCE.erased}>
              {ev.chain && <ReadPanel chain={ev.chain} decisions={ev.decisions ?? []} newer={messages.filter(newer).length} />}
            </Collapsible>
            <Collapsible title={EVIDENCE.identity} defaultOpen={false}>
              <p className="evidence-id">{e.id}</p>
              <p>{EVIDENCE.hashWhy}</p>
              <p>{EVIDENCE.confidence(typeof e.confidence === "number" ? e.confidence.toFixed(2) : "")}</p>
            </Collapsible>
          </section>
        </div>
      )}

      <Modal
        open={opened !== null}
        onClose={() => setOpened(null)}
        size="lg"
        title={opened ? opened.subject || EVIDENCE.noSubject : ""}
        description={opened ? `${sender(opened)} · ${dayMonthTime(opened.receivedAt ?? null)}` : ""}
      >
        {opened &&
          (opened.body?.trim() ? (
            <div className="evidence-source-text">
              <Highlighted text={opened.body.trim()} quote={quote} />
            </div>
          ) : (
            <p>{EVIDENCE.noBody + (opened.hasBody ? EVIDENCE.emptied : EVIDENCE.notFetched)}</p>
          ))}
      </Modal>
    </div>
  );
}

/**
 * How the read panel opens: when the conversation was last read and with
 * which model. A conversation holding an obligation was read, so one with no
 * time of reading is one new mail regrouped since: that reading went with
 * the grouping it was made under, and the last finding tells when it was.
 */
export function readLead(chain: NonNullable<Evidence["chain"]>, decisions: readonly Decision[]): string {
  const model = chain.extractedModel && chain.extractedModel !== "(starved)" ? chain.extractedModel : null;
  const when = dayMonthTime(chain.extractedAt ?? null);
  if (when) return EVIDENCE.lastRead(when, model);
  const findings = decisions.filter((d) => d.source !== "person" && d.verdict === "open");
  if (findings.length === 0) return EVIDENCE.neverRead;
  return EVIDENCE.regrouped(dayMonthTime(findings[findings.length - 1].at ?? null));
}

function ReadPanel({ chain, decisions, newer }: { chain: NonNullable<Evidence["chain"]>; decisions: readonly Decision[]; newer: number }) {
  return (
    <>
      <p>{readLead(chain, decisions)}</p>
      <p>
        {chain.extractedThroughAt ? EVIDENCE.watermark(dayMonthTime(chain.extractedThroughAt), newer) : EVIDENCE.noWatermark}
      </p>
      {chain.summary && (
        <>
          <p>{EVIDENCE.summaryLead}</p>
          <p className="evidence-summary">{chain.summary}</p>
        </>
      )}
    </>
  );
}
