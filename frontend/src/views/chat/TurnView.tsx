// One turn of the transcript: the founder's bubble, or an answer with its
// work steps, its message bubbles (Markdown), the working line while it
// streams, and what the answer touched (memory, proposals, what it read).
// A finished turn never re-renders while another one streams, and an answer
// keeps the blocks it was drawn in while it streamed.
import { memo, useEffect, useRef, useState } from "react";
import { BusyButton } from "../../components/BusyButton";
import { StreamingMarkdown } from "../../components/Markdown";
import type { SourceRef } from "../../ipc/chat";
import { cls } from "../../lib/classes";
import { shortDate } from "../../lib/format";
import {
  KIND_WORDS,
  memoryLine,
  proposalLine,
  readLine,
  readSources,
  splitFlow,
  workSummary,
  isBlank,
  type FlowItem,
  type Turn,
} from "./turns";

export interface TurnActions {
  openWeb: (url: string) => void;
  openMessage: (id: string, label: string) => void;
  /** Asks the model after all, with the question before the turn at this index. */
  askModel: (index: number) => Promise<void>;
  destination: string;
  busy: boolean;
}

function Working({ since }: { since: number }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, []);
  return (
    <p className="turn-working" role="status">
      Working
      <span className="dots" aria-hidden="true">
        <i />
        <i />
        <i />
      </span>{" "}
      · {Math.max(0, Math.floor((now - since) / 1000))}s
    </p>
  );
}

function WorkItem({ item }: { item: FlowItem }) {
  if (item.kind === "text") return <li className="work-text">{item.text}</li>;
  if (item.kind === "steer") return <li className="work-steer">You added: {item.text}</li>;
  return <li className={cls("work-tool", !item.tool.ok && "is-failed")}>{item.tool.summary}</li>;
}

function Work({ items, live, tools }: { items: FlowItem[]; live: boolean; tools: Turn["tools"] }) {
  const [open, setOpen] = useState(false);
  const list = useRef<HTMLOListElement>(null);
  useEffect(() => {
    if (live && list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [live, items.length]);
  const steps = (
    <ol className="work-steps" ref={list}>
      {items.map((it, i) => (
        <WorkItem key={i} item={it} />
      ))}
    </ol>
  );
  if (live) return <div className="work is-live">{steps}</div>;
  return (
    <div className="work">
      <button type="button" className="work-toggle" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="work-chevron" aria-hidden="true">
          ›
        </span>
        {workSummary(tools ?? [])}
      </button>
      {open && steps}
    </div>
  );
}

function ReadList({ sources, actions }: { sources: SourceRef[]; actions: TurnActions }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="turn-read">
      <button type="button" className="read-toggle" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {readLine(sources)}
      </button>
      {open && (
        <div className="read-body">
          <p className="read-lead">What Ovel opened while answering. The answer may not use all of it.</p>
          <ul className="read-rows">
            {sources.map((s, i) => (
              <li key={i} className="read-row">
                <span className="read-kind">{KIND_WORDS[s.kind]?.[0] ?? s.kind}</span>
                {s.kind === "web" && s.id ? (
                  <button type="button" className="read-label linkish" onClick={() => actions.openWeb(s.id)}>
                    {s.label}
                  </button>
                ) : s.kind === "message" && s.id ? (
                  <button type="button" className="read-label linkish" onClick={() => actions.openMessage(s.id, s.label)}>
                    {s.label}
                  </button>
                ) : (
                  <span className="read-label">{s.label}</span>
                )}
                {s.when ? <span className="read-when">{shortDate(s.when)}</span> : null}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

export interface TurnViewProps {
  turn: Turn;
  index: number;
  streaming: boolean;
  actions: TurnActions;
}

export const TurnView = memo(function TurnView({ turn, index, streaming, actions }: TurnViewProps) {
  if (turn.role === "user")
    return (
      <div className="turn is-user">
        <div className="bubble is-user">{turn.text}</div>
      </div>
    );
  if (turn.error)
    return (
      <div className="turn is-assistant">
        <div className="bubble is-error">{turn.text}</div>
      </div>
    );

  const { work, message } = splitFlow(turn);
  const tools = turn.tools ?? [];
  const hasText = message.some((m) => m.kind === "text" && !isBlank(m.text));
  const lastText = message.reduce((last, m, i) => (m.kind === "text" && !isBlank(m.text) ? i : last), -1);
  const sources = readSources(tools);
  const memory = memoryLine(tools);
  const proposals = turn.proposals ?? [];
  const note =
    streaming || hasText
      ? null
      : turn.stopped
        ? "Stopped."
        : work.length > 0
          ? null
          : proposals.length
            ? "Ovel acted rather than answering, and suggested the following."
            : "Ovel acted rather than answering, and had nothing to add.";

  return (
    <div className="turn is-assistant">
      {work.length > 0 && <Work items={work} live={streaming} tools={tools} />}
      {message.map((m, i) =>
        m.kind === "steer" ? (
          <p key={i} className="turn-steer">
            You added: {m.text}
          </p>
        ) : m.kind === "text" && !isBlank(m.text) ? (
          <div key={i} className="bubble">
            <StreamingMarkdown text={m.text} done={!streaming || i !== lastText} />
            {streaming && i === lastText && <span className="caret" aria-hidden="true" />}
          </div>
        ) : null,
      )}
      {streaming && turn.startedAt !== undefined && <Working since={turn.startedAt} />}
      {note && <p className="turn-note">{note}</p>}
      {turn.model === "index" && (
        <div className="turn-index">
          <span>From your index · no model</span>
          <BusyButton
            className="ghost"
            label={`Ask ${actions.destination}`}
            busyLabel="Asking…"
            disabled={actions.busy}
            action={() => actions.askModel(index)}
          />
        </div>
      )}
      {proposals.length > 0 && (
        <div className="turn-proposals">
          <ul>
            {proposals.map((p, i) => (
              <li key={i}>{proposalLine(p)}</li>
            ))}
          </ul>
          <p>Approve these in your Ovel cockpit.</p>
        </div>
      )}
      {tools.length > 0 && !turn.flow && (
        <ul className="turn-tools">
          {tools.map((t, i) => (
            <li key={i} className={cls(!t.ok && "is-failed")}>
              {t.summary}
              {!t.ok && " (failed)"}
            </li>
          ))}
        </ul>
      )}
      {memory && <p className="turn-memory">{memory}</p>}
      {sources.length > 0 && <ReadList sources={sources} actions={actions} />}
    </div>
  );
});
