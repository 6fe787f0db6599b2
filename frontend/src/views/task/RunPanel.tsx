// The run panel: an agent's last run on a task or the run under way, the
// assessment of that run, the founder's questions and the agent's answers,
// and the box to ask or answer in. It sends nothing itself; it calls back.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Markdown, StreamingMarkdown } from "../../components/Markdown";
import { relativeTime } from "../../ipc/tasks";
import { cls } from "../../lib/classes";
import { visibleOutput } from "../../tasks/output";
import type { Hold, LiveRun, TaskRun } from "../../tasks/runner";
import { stepPhrase } from "./rules";
import { V } from "./texts";

export interface RunPanelProps {
  run: TaskRun | null;
  live: LiveRun | null;
  hold: Hold | null;
  agentName: string;
  canStart: boolean;
  onRun: () => void;
  onStop: () => void;
  onAsk: (question: string) => void;
  onAnswer?: (text: string) => void;
  onDiscard: () => void;
}

const HOLD_REFRESH_MS = 15_000;

/** The text as of the last animation frame: a stream redraws at most once a frame. */
function useFrameText(text: string): string {
  const [shown, setShown] = useState(text);
  const latest = useRef(text);
  latest.current = text;
  useEffect(() => {
    if (shown === text) return;
    const frame = requestAnimationFrame(() => setShown(latest.current));
    return () => cancelAnimationFrame(frame);
  }, [text, shown]);
  return shown;
}

const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => undefined);

/** The hold's sentence and, with a resume time, when it tries again; re-read every 15 seconds. */
export function HoldLine({ hold }: { hold: Hold }) {
  const [when, setWhen] = useState<string | null>(null);
  useEffect(() => {
    if (hold.until === null) {
      setWhen(null);
      return;
    }
    let gone = false;
    const read = () => {
      const left = (hold.until ?? 0) - Date.now();
      if (left <= 0) {
        setWhen(V.anyMoment);
        return;
      }
      relativeTime(left).then(
        (t) => !gone && setWhen(typeof t === "string" && t ? t : null),
        () => !gone && setWhen(null),
      );
    };
    read();
    const timer = window.setInterval(read, HOLD_REFRESH_MS);
    return () => {
      gone = true;
      window.clearInterval(timer);
    };
  }, [hold.until]);
  return (
    <p className="run-hold">
      <span className="run-hold-dot" aria-hidden="true" />
      {hold.because}
      {when !== null && ` ${V.tryingAgain(when)}`}
    </p>
  );
}

function LiveMark() {
  return <span className="live-dot" aria-hidden="true" />;
}

export function RunPanel({ run, live, hold, agentName, canStart, onRun, onStop, onAsk, onAnswer, onDiscard }: RunPanelProps) {
  const [draft, setDraft] = useState("");
  const scroller = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const working = live?.kind === "run";
  const liveText = useFrameText(live ? visibleOutput(live.text) : "");
  const expects = run?.assessment?.verdict === "needs_followup" && !!onAnswer;
  const thread = run?.thread ?? [];

  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [thread.length, liveText, run?.output]);

  useEffect(() => {
    if (!live && run) box.current?.focus({ preventScroll: true });
  }, [live, run]);

  if (!run && !live) {
    return (
      <div className="runpanel is-empty">
        <p className="run-first">{V.firstPass(agentName)}</p>
        <button type="button" className="go" disabled={!canStart} onClick={onRun}>
          {V.haveDo(agentName)}
        </button>
        {!canStart && <p className="run-needs">{V.needsOllama}</p>}
      </div>
    );
  }

  const send = () => {
    const text = draft.trim();
    if (!text || live || !canStart) return;
    setDraft("");
    if (expects) onAnswer?.(text);
    else onAsk(text);
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      send();
    }
  };

  const a = !live ? run?.assessment : undefined;
  const evidence = (a?.evidence ?? {}) as Record<string, unknown>;
  const reads = typeof evidence.reads === "number" ? evidence.reads : 0;
  const blocker = typeof evidence.blocker === "string" && evidence.blocker.trim() ? evidence.blocker : null;
  const baton = a?.baton ?? null;
  const tools = live ? live.tools : (run?.tools ?? []);

  let work;
  if (working) {
    work = liveText ? <StreamingMarkdown text={liveText} /> : <p className="run-loading">{V.loadingModel}</p>;
  } else if (run?.status === "error" && run.error) {
    work = <p className="run-error">{run.error}</p>;
  } else {
    const body = run?.assessment?.work || run?.output || "";
    work = body.trim() ? <Markdown text={body} /> : <p className="run-nothing">{V.returnedNothing}</p>;
  }

  return (
    <div className="runpanel">
      <header className="run-head">
        <span className="run-label">{working ? V.working(agentName) : V.wrote(agentName)}</span>
        {live ? (
          <span className="run-acts">
            <LiveMark />
            <button type="button" className="run-act is-stop" onClick={onStop}>
              {V.stop}
            </button>
          </span>
        ) : (
          run && (
            <>
              <span className="run-meta mono">
                {run.model}
                {typeof run.ms === "number" && run.ms > 0 ? V.seconds(run.ms) : ""}
                {run.status === "stopped" ? V.stopped : ""}
              </span>
              <span className="run-acts">
                {run.output && (
                  <button type="button" className="run-act" onClick={() => copy(run.output)}>
                    {V.copy}
                  </button>
                )}
                {canStart && (
                  <button type="button" className="run-act" onClick={onRun}>
                    {V.again}
                  </button>
                )}
                <button type="button" className="run-act" onClick={onDiscard}>
                  {V.discard}
                </button>
              </span>
            </>
          )
        )}
      </header>

      {a && (
        <div className={cls("run-verdict", `is-${a.verdict}`)} data-verdict={a.verdict}>
          <p className="run-sentence">
            {`${agentName} ${a.sentence}`}
            {reads > 0 ? V.readWrote(reads, evidence.documents ?? 0) : ""}
          </p>
          {blocker && <p className="run-blocked">{V.blockedOn(blocker)}</p>}
          {a.verdict === "needs_followup" && baton?.blocked && <p className="run-asks">{V.asks(baton.blocked)}</p>}
          {hold && <HoldLine hold={hold} />}
          <p className="run-next">
            <span className="run-next-label">{V.next}</span>{" "}
            {baton ? (
              <>
                {baton.nextAction}
                {baton.composed ? V.carried : ""}
              </>
            ) : (
              V.noNext
            )}
          </p>
        </div>
      )}
      {!a && hold && !live && <HoldLine hold={hold} />}

      <div className="run-scroll" ref={scroller}>
        {(tools.length > 0 || live?.active) && (
          <ul className="run-steps">
            {tools.map((t, i) => (
              <li key={i} className={cls("run-step", !t.ok && "is-failed")}>
                <span className="run-step-mark" aria-hidden="true">
                  {t.ok ? "✓" : "×"}
                </span>
                {t.summary || t.name}
              </li>
            ))}
            {live?.active && (
              <li className="run-step is-live">
                <LiveMark />
                {stepPhrase(live.active, false)}
              </li>
            )}
          </ul>
        )}
        {(working || run) && <div className="run-work">{work}</div>}
        {thread.length > 0 && (
          <ol className="run-thread">
            {thread.map((m, i) =>
              m.role === "user" ? (
                <li key={i} className="run-msg is-you">
                  {m.text}
                </li>
              ) : (
                <li key={i} className={cls("run-msg is-agent", m.error && "is-failed")}>
                  {m.error ? <p className="run-error">{m.text}</p> : <Markdown text={m.text} />}
                  {!m.error && (
                    <button type="button" className="run-copy" onClick={() => copy(m.text)}>
                      {V.copy}
                    </button>
                  )}
                </li>
              ),
            )}
          </ol>
        )}
        {live?.kind === "probe" && (
          <ol className="run-thread is-live">
            <li className="run-msg is-you">{live.question}</li>
            <li className="run-msg is-agent">
              {liveText ? <StreamingMarkdown text={liveText} /> : <LiveMark />}
            </li>
          </ol>
        )}
      </div>

      {run && (
        <div className="run-ask">
          <textarea
            ref={box}
            rows={1}
            className="run-box"
            value={draft}
            placeholder={live ? V.placeholderLive : expects ? V.placeholderAnswer : V.placeholderAsk}
            aria-label={expects ? V.answerLabel(agentName) : V.askLabel(agentName)}
            disabled={!!live || !canStart}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={onKey}
          />
          <button type="button" className="go run-send" disabled={!!live || !canStart || !draft.trim()} onClick={send}>
            {V.ask}
          </button>
        </div>
      )}
      {!live && run?.output && <p className="run-yours">{V.yoursToSend}</p>}
    </div>
  );
}
