// Your data: what this computer keeps of the founder's mail, reading more
// into it, summarising its conversations and deleting it; and below, the
// usage record line by line. The section exists only while it is shown: a
// sync or summary it started keeps running in the program, and what arrives
// after the section has gone is dropped.
import { useCallback, useEffect, useState } from "react";
import { Modal } from "../../components/Modal";
import { EVENTS, listenWhileMounted, normaliseError } from "../../ipc/client";
import { forget, indexStats, recentConversations, summarise, syncIndex } from "../../ipc/commands";
import { otelState } from "../../ipc/data";
import { DEBUG_HORIZON_HOURS, factSummary, facts, forgetDebugCalls, forgetFacts, type FactSummary, type RecordedFact } from "../../ipc/facts";
import { factSentence } from "../../facts/sentences";
import { sizeInBytes } from "../../lib/format";
import { cls } from "../../lib/classes";
import { readStats, summaryResult, summaryStep, syncResult, syncStep, usageDuration, type IndexStats, type Step } from "./data";
import { Line, useMounted } from "./kit";
import { DATA, USAGE } from "./texts";

export interface DataProps {
  accountKey: string | null;
  signedIn: boolean;
  /** The install has no Ovel account: no hosted mailbox to read, nothing to sign in to. */
  localOnly: boolean;
}

const figure = (v: number | undefined) => (v === undefined ? "—" : v.toLocaleString());

export function DataSection({ accountKey, signedIn, localOnly }: DataProps) {
  const [stats, setStats] = useState<IndexStats | null>(null);
  const [behind, setBehind] = useState(0);
  const [trouble, setTrouble] = useState<string | null>(null);
  const [progress, setProgress] = useState<string | null>(null);
  const [result, setResult] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const mounted = useMounted();

  const readFigures = useCallback(async () => {
    const [s, c] = await Promise.allSettled([indexStats(), recentConversations(200)]);
    if (!mounted.current) return;
    if (s.status === "fulfilled") setStats(readStats(s.value));
    if (c.status === "fulfilled")
      setBehind(Array.isArray(c.value) ? c.value.filter((r) => Number((r as { pendingMessages?: unknown })?.pendingMessages) > 0).length : 0);
    const failed = [s, c].find((x) => x.status === "rejected") as PromiseRejectedResult | undefined;
    setTrouble(failed ? normaliseError(failed.reason).message : null);
  }, [mounted]);

  useEffect(() => {
    void readFigures();
    return listenWhileMounted(EVENTS.indexSynced, () => void readFigures());
  }, [readFigures]);

  const apply = (step: Step) => {
    if (!mounted.current || !step) return;
    if ("progress" in step) setProgress(step.progress);
    else setTrouble(step.trouble);
  };

  const run = async (start: string, call: () => Promise<unknown>, done: (r: Record<string, unknown>) => string) => {
    setWorking(true);
    setProgress(start);
    setResult(null);
    setTrouble(null);
    try {
      const r = await call();
      if (!mounted.current) return;
      setResult(done((r ?? {}) as Record<string, unknown>));
      await readFigures();
    } catch (e) {
      if (mounted.current) setTrouble(normaliseError(e).message);
    } finally {
      if (mounted.current) {
        setProgress(null);
        setWorking(false);
      }
    }
  };

  const sync = (full: boolean) =>
    run(full ? DATA.readingAll : DATA.catchingUp, () => syncIndex(full, (e) => apply(syncStep(e as Record<string, unknown>))), syncResult);
  const summariseAll = () =>
    run(DATA.readingConversations, () => summarise({}, (e) => apply(summaryStep(e as Record<string, unknown>))), summaryResult);

  const erase = async (scope: "all" | "account") => {
    try {
      const n = await forget(scope, scope === "account" ? accountKey : null);
      if (!mounted.current) return;
      setResult(DATA.deleted(typeof n === "number" ? n : 0));
      setDeleting(false);
      await readFigures();
    } catch (e) {
      if (mounted.current) setTrouble(normaliseError(e).message);
    }
  };

  const noMessages = !stats || stats.messages === 0;
  return (
    <>
      <p className="set-text">{localOnly ? DATA.keptLocal : DATA.kept}</p>
      <dl className="set-figures">
        <Figure value={figure(stats?.messages)} label={DATA.messages} />
        <Figure value={figure(stats?.bodiesOnlyHere)} label={DATA.onlyHere} tip={DATA.onlyHereTip} />
        <Figure value={figure(stats?.chains)} label={DATA.conversations} />
        <Figure value={figure(stats?.summarisedChains)} label={DATA.summarised} tip={behind > 0 ? DATA.behindTip(behind) : undefined} />
        <Figure value={stats ? sizeInBytes(stats.bytes) : "—"} label={DATA.onDisk} />
      </dl>
      {progress && <p className="set-line" data-progress aria-live="polite">{progress}</p>}
      {result && <p className="set-line" data-result>{result}</p>}
      {trouble && <Line bad>{trouble}</Line>}
      {!trouble && !working && stats?.lastTrouble && <Line bad>{DATA.lastFailed(stats.lastTrouble)}</Line>}
      {!signedIn && !localOnly && <p className="set-text">{DATA.signIn}</p>}
      <div className="set-actions">
        {/* Both read the hosted mailbox, which a local-only install never reads. */}
        {!localOnly && (
          <>
            <button type="button" className="ghost" disabled={!signedIn || working} onClick={() => void sync(false)}>
              {DATA.catchUp}
            </button>
            <button type="button" className="ghost" disabled={!signedIn || working} onClick={() => void sync(true)}>
              {DATA.readAll}
            </button>
          </>
        )}
        <button type="button" className="ghost" disabled={working || noMessages} onClick={() => void summariseAll()}>
          {DATA.summarise(behind)}
        </button>
        <button type="button" className="go is-danger" disabled={working || noMessages} onClick={() => setDeleting(true)}>
          {DATA.deleteAll}
        </button>
      </div>
      <Modal
        open={deleting}
        onClose={() => setDeleting(false)}
        title={DATA.deleteTitle}
        size="sm"
        footer={
          <>
            {accountKey && (
              <button type="button" className="ghost" onClick={() => void erase("account")}>
                {DATA.deleteAccount}
              </button>
            )}
            <button type="button" className="ghost" onClick={() => setDeleting(false)}>
              {DATA.keep}
            </button>
            <button type="button" className="go is-danger" onClick={() => void erase("all")}>
              {DATA.deleteAll}
            </button>
          </>
        }
      >
        <p className="set-text">
          {DATA.deleteLine(stats ? stats.messages.toLocaleString() : "all", stats ? sizeInBytes(stats.bytes) : "—")}
        </p>
        <p className="set-text">{localOnly ? DATA.deleteNoteLocal : DATA.deleteNote}</p>
        {trouble && <Line bad>{trouble}</Line>}
      </Modal>
      <UsageRecord />
    </>
  );
}

function Figure({ value, label, tip }: { value: string; label: string; tip?: string }) {
  return (
    <div className="set-figure" title={tip}>
      <dd>{value}</dd>
      <dt>{label}</dt>
    </div>
  );
}

interface Usage {
  facts: RecordedFact[];
  summary: FactSummary[];
  endpoint: string | null;
}

function UsageRecord() {
  const [usage, setUsage] = useState<Usage | null>(null);
  const [lens, setLens] = useState<"week" | "every">("week");
  const mounted = useMounted();

  const read = useCallback(async () => {
    try {
      const [f, s, o] = await Promise.all([facts(300), factSummary(7), otelState()]);
      if (!mounted.current) return;
      setUsage({
        facts: Array.isArray(f) ? f : [],
        summary: Array.isArray(s) ? s : [],
        endpoint: o && typeof o === "object" && typeof o.endpoint === "string" ? o.endpoint : null,
      });
    } catch {
      if (mounted.current) setUsage({ facts: [], summary: [], endpoint: null });
    }
  }, [mounted]);

  useEffect(() => {
    void read();
  }, [read]);

  if (!usage) return null;
  return (
    <section className="set-block" aria-label={USAGE.head}>
      <h4 className="set-subhead">{USAGE.head}</h4>
      <p className="set-text">{`${USAGE.lead} ${usage.endpoint ? USAGE.endpoint(usage.endpoint) : USAGE.noEndpoint}`}</p>
      <p className="set-text">{USAGE.closer(DEBUG_HORIZON_HOURS)}</p>
      <div className="set-actions">
        <button type="button" className="ghost" onClick={() => void forgetFacts().catch(() => {}).then(read)}>
          {USAGE.eraseRecord}
        </button>
        <button type="button" className="ghost" onClick={() => void forgetDebugCalls().catch(() => {})}>
          {USAGE.eraseDebug}
        </button>
      </div>
      {usage.facts.length === 0 ? (
        <p className="empty-line">{USAGE.empty}</p>
      ) : (
        <>
          <div className="pills" role="tablist">
            <button type="button" role="tab" className="pill" aria-selected={lens === "week"} aria-pressed={lens === "week"} onClick={() => setLens("week")}>
              {USAGE.week}
            </button>
            <button type="button" role="tab" className="pill" aria-selected={lens === "every"} aria-pressed={lens === "every"} onClick={() => setLens("every")}>
              {`${USAGE.every} ${usage.facts.length.toLocaleString()}`}
            </button>
          </div>
          {lens === "week" ? (
            <table className="set-table">
              <thead>
                <tr>
                  {USAGE.columns.map((c) => (
                    <th key={c}>{c}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {usage.summary.map((r, i) => (
                  <tr key={`${r.event}-${r.name}-${i}`}>
                    <td>{factSentence(r.event, r.name)}</td>
                    <td>{r.times.toLocaleString()}</td>
                    <td>{r.counted ? r.counted.toLocaleString() : ""}</td>
                    <td>{usageDuration(r.averageMs)}</td>
                    <td>{usageDuration(r.slowestMs)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          ) : (
            <ol className="set-list set-facts">
              {usage.facts.map((f, i) => (
                <li key={`${f.at}-${i}`} className={cls("set-fact")}>
                  <span className="set-meta">{factTime(f.at)}</span> <span>{factSentence(f.event, f.name)}</span>
                  {f.n != null && <span className="set-meta"> {f.n.toLocaleString()}</span>}
                  {(f.tokensIn != null || f.tokensOut != null) && (
                    <span className="set-meta" title={USAGE.tokensTip}>{` ${f.tokensIn ?? "?"} → ${f.tokensOut ?? "?"}`}</span>
                  )}
                  {f.ms != null && <span className="set-meta"> {usageDuration(f.ms)}</span>}
                  {f.exported && (
                    <span className="set-meta" title={USAGE.sentTip}>
                      {" "}
                      {USAGE.sent}
                    </span>
                  )}
                </li>
              ))}
            </ol>
          )}
        </>
      )}
    </section>
  );
}

function factTime(at: string): string {
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return at;
  return new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" }).format(d);
}
