// The two debug log views: the recorded network calls, or the recorded
// model turns, read every five seconds while open, as a list by day beside
// the detail of the selected record.
import { useEffect, useRef, useState } from "react";
import { Modal } from "../../components/Modal";
import { debugCalls, type DebugCall } from "../../ipc/report";
import { cls } from "../../lib/classes";
import { byDay, callClock, callKey, callTime, debugDuration } from "./debugLog";
import { usePoll } from "./kit";
import { DEBUG_LOG } from "./texts";

export const DEBUG_POLL_MS = 5_000;

export interface DebugLogProps {
  kind: "http" | "ai";
  open: boolean;
  onClose: () => void;
}

export function DebugLog({ kind, open, onClose }: DebugLogProps) {
  const t = DEBUG_LOG[kind];
  const [calls, setCalls] = useState<DebugCall[]>([]);
  const [updatedAt, setUpdatedAt] = useState<number | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const read = () => {
    debugCalls(kind).then(
      (list) => {
        if (!live.current) return;
        setCalls(Array.isArray(list) ? list : []);
        setUpdatedAt(Date.now());
      },
      () => {
        if (live.current) setCalls([]);
      },
    );
  };
  usePoll(open, read, DEBUG_POLL_MS);

  const keyed = calls.map((c, i) => ({ c, key: callKey(c, i) }));
  // The first record stands selected while nothing is.
  const chosen = selected ?? keyed[0]?.key ?? null;
  const current = keyed.find((k) => k.key === chosen)?.c ?? null;
  const keyOf = new Map(keyed.map((k) => [k.c, k.key]));

  return (
    <Modal open={open} onClose={onClose} title={t.title} description={t.description} size="lg" className="debuglog">
      <div className="debuglog-head">
        <span className="set-meta">
          {updatedAt !== null
            ? DEBUG_LOG.updated(new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" }).format(updatedAt))
            : DEBUG_LOG.loading}
        </span>
        <button type="button" className="ghost" onClick={read}>
          {DEBUG_LOG.refresh}
        </button>
      </div>
      <div className="debuglog-body">
        <div className="debuglog-list" role="list" aria-label={t.list}>
          {calls.length === 0 && <p className="empty-line">{DEBUG_LOG.nothing + t.empty}</p>}
          {byDay(calls).map((g, gi) => (
            <div key={`${g.label}-${gi}`} role="listitem">
              <div className="debuglog-day">{g.label}</div>
              {g.calls.map((c) => {
                const key = keyOf.get(c)!;
                return (
                  <button
                    type="button"
                    key={key}
                    className={cls("debuglog-row", !c.ok && "is-failed", key === chosen && "is-selected")}
                    aria-pressed={key === chosen}
                    onClick={() => setSelected(key)}
                  >
                    <span className="debuglog-mark">{c.ok ? "✓" : "✕"}</span>
                    {c.method == null && c.model == null ? (
                      // The log's own note of calls it could not keep.
                      <span className="debuglog-what">{c.error}</span>
                    ) : kind === "http" ? (
                      <span className="debuglog-what">
                        {c.status != null && <span>{c.status} </span>}
                        <strong>{c.method}</strong> {c.path}
                      </span>
                    ) : (
                      <span className="debuglog-what">
                        {c.model} {c.route && <strong>{c.route}</strong>}
                      </span>
                    )}
                    <span className="debuglog-time">{callClock(c.at)}</span>
                  </button>
                );
              })}
            </div>
          ))}
        </div>
        <div className="debuglog-detail">{current ? <Detail call={current} kind={kind} /> : <p className="empty-line">{DEBUG_LOG.select}</p>}</div>
      </div>
    </Modal>
  );
}

function Detail({ call, kind }: { call: DebugCall; kind: "http" | "ai" }) {
  const t = DEBUG_LOG[kind];
  const status = `${call.ok ? "✓" : "✕"} ${call.status ?? (call.ok ? "ok" : "failed")}`;
  return (
    <article className="debuglog-card">
      <div className="debuglog-kicker">{t.kicker}</div>
      <h4 className="debuglog-title">
        {kind === "http" ? (
          <>
            <strong>{call.method}</strong> {call.path}
          </>
        ) : (
          call.model
        )}
      </h4>
      <dl className="debuglog-facts">
        <dt>{DEBUG_LOG.status}</dt>
        <dd>{status}</dd>
        {kind === "http" && call.host && (
          <>
            <dt>{DEBUG_LOG.host}</dt>
            <dd>{call.host}</dd>
          </>
        )}
        {kind === "ai" && call.route && (
          <>
            <dt>{DEBUG_LOG.runsOn}</dt>
            <dd>{call.route}</dd>
          </>
        )}
        <dt>{DEBUG_LOG.time}</dt>
        <dd>{callTime(call.at)}</dd>
        <dt>{DEBUG_LOG.duration}</dt>
        <dd>{debugDuration(call.duration_ms)}</dd>
      </dl>
      {call.redacted && <p className="debuglog-redacted">{DEBUG_LOG.redacted}</p>}
      <Block head={DEBUG_LOG.error} text={call.error} />
      <Block head={kind === "ai" ? DEBUG_LOG.sentToModel : DEBUG_LOG.request} text={call.sent} />
      <Block head={DEBUG_LOG.response} text={call.response} />
      {kind === "ai" && <p className="set-meta">{DEBUG_LOG.noSystemPrompt}</p>}
    </article>
  );
}

function Block({ head, text }: { head: string; text: string | null | undefined }) {
  if (!text) return null;
  return (
    <section className="debuglog-block" aria-label={head}>
      <h5>{head}</h5>
      <pre>{text}</pre>
    </section>
  );
}
