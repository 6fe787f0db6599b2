// The page of one task: what it is and why it exists (its origin in the
// founder's mail) with what has happened to it; the agent's work on it in
// the run panel; and its progress, outputs and the context agents have.
import { useEffect, useRef, useState } from "react";
import { Initials } from "../../agents/Initials";
import { BusyButton } from "../../components/BusyButton";
import { Collapsible } from "../../components/Collapsible";
import { Markdown } from "../../components/Markdown";
import { Modal } from "../../components/Modal";
import { SinglePills } from "../../components/Pills";
import { SourceMessage } from "../../components/SourceMessage";
import type { ViewGivenMap } from "../../frame/given";
import { folderName } from "../../hooks/useWorkspace";
import { normaliseError } from "../../ipc/client";
import { ledgerEvidence, undoOvelFiling } from "../../ipc/commands";
import { saveDraft, taskOrigin } from "../../ipc/tasks";
import { cls } from "../../lib/classes";
import { dateAndTime, dayAndTime, shorten } from "../../lib/format";
import { ageLabel, dueLabel } from "../../tasks/dates";
import { STATE_LABELS } from "../../tasks/order";
import type { TaskRecord, TaskState } from "../../tasks/record";
import type { TaskRun } from "../../tasks/runner";
import { useLive } from "../tasks/live";
import { RunPanel } from "./RunPanel";
import {
  draftFileName,
  emailLine,
  originEvents,
  outputName,
  readOrigin,
  recordedEvents,
  stepPhrase,
  undoneLine,
  type EvidenceAnswer,
  type OriginEvent,
  type OriginMessage,
} from "./rules";
import { V } from "./texts";
import "./task.css";

const STATES: readonly TaskState[] = ["open", "doing", "done", "dismissed"];
const closed = (t: TaskRecord) => t.state === "done" || t.state === "dismissed";

interface OriginState {
  events: OriginEvent[];
  undo: "ovel" | "ovel_link" | null;
}

/** The origin events of a task, asked again whenever its id, title, creation time or source change. */
function useOrigin(task: TaskRecord): OriginState {
  const [state, setState] = useState<OriginState>({ events: [], undo: null });
  const key = JSON.stringify([task.id, task.title, task.createdAt, task.source ?? null]);
  const asked = useRef(key);
  asked.current = key;
  useEffect(() => {
    setState({ events: [], undo: null });
    const mine = key;
    const current = () => asked.current === mine;
    const unknown = () => current() && setState({ events: originEvents({ basis: "unknown" }, task), undo: null });
    taskOrigin(task.id, task.title, task.createdAt, task.source ?? null).then(async (answer) => {
      if (!current()) return;
      const origin = readOrigin(answer);
      if (!origin) return;
      if (origin.basis !== "recorded") {
        setState({ events: originEvents(origin, task), undo: null });
        return;
      }
      let evidence: EvidenceAnswer | null;
      try {
        evidence = (await ledgerEvidence(origin.obligationId, 200)) as EvidenceAnswer | null;
      } catch {
        unknown();
        return;
      }
      if (!current()) return;
      const by = origin.by === "ovel" || origin.by === "ovel_link" ? origin.by : null;
      setState({ events: recordedEvents(evidence, origin.by), undo: by });
    }, unknown);
  }, [key]);
  return state;
}

function Undo({ taskId, by, onUndone }: { taskId: string; by: "ovel" | "ovel_link"; onUndone: (answer: unknown) => void }) {
  const [said, setSaid] = useState<{ text: string; done: boolean } | null>(null);
  const act = async () => {
    try {
      const answer = await undoOvelFiling(taskId);
      setSaid({ text: undoneLine(answer), done: true });
      onUndone(answer);
    } catch (e) {
      setSaid({ text: normaliseError(e).message, done: false });
    }
  };
  return (
    <div className="origin-undo">
      {!said?.done && (
        <BusyButton label={by === "ovel" ? V.undoOvel : V.undoLink} busyLabel={V.undoing} action={act} className="ghost" />
      )}
      {said && <p className={cls("origin-undone", !said.done && "is-bad")}>{said.text}</p>}
    </div>
  );
}

function When({ at }: { at: string | null }) {
  return (
    <span className="tl-time" title={at ? dateAndTime(at) : undefined}>
      {at ? dayAndTime(at) : ""}
    </span>
  );
}

function Timeline({
  task,
  run,
  tools,
  origin,
  onOpen,
  onUndone,
}: {
  task: TaskRecord;
  run: TaskRun | null;
  tools: TaskRun["tools"];
  origin: OriginState;
  onOpen: (m: OriginMessage) => void;
  onUndone: (answer: unknown) => void;
}) {
  const now = new Date();
  const agent = run?.agentName || V.theAgent;
  return (
    <ol className="timeline">
      {origin.events.map((e, i) =>
        e.kind === "email" ? (
          <li key={i} className="tl-row is-email">
            <When at={e.at} />
            <span className="tl-text">
              <button type="button" className="tl-email" onClick={() => onOpen(e.message)}>
                {emailLine(e.message)}
                {e.possibly ? ` ${V.possibly}` : ""}
              </button>
              {e.quote !== undefined && (
                <>
                  <span className="tl-found">{V.foundHere}</span>
                  <q className="tl-quote">{e.quote}</q>
                </>
              )}
            </span>
          </li>
        ) : e.kind === "line" ? (
          <li key={i} className="tl-row">
            <When at={e.at} />
            <span className="tl-text">{e.text}</span>
          </li>
        ) : null,
      )}
      {origin.undo && (
        <li className="tl-row is-undo">
          <span className="tl-time" />
          <Undo taskId={task.id} by={origin.undo} onUndone={onUndone} />
        </li>
      )}
      <li className="tl-row">
        <When at={task.createdAt} />
        <span className="tl-text">{V.filed}</span>
      </li>
      {tools.length === 0 && !run && (
        <li className="tl-row is-quiet">
          <span className="tl-time" />
          <span className="tl-text">{V.nothingYet}</span>
        </li>
      )}
      {run && (
        <li className="tl-row">
          <span className="tl-time">{ageLabel(run.finishedAt, now)}</span>
          <span className="tl-text">
            {run.status === "error" ? V.couldNot(agent) : run.status === "stopped" ? V.wasStopped(agent) : V.produced(agent)}
          </span>
        </li>
      )}
      {tools.map((t, i) => (
        <li key={`t${i}`} className={cls("tl-row", !t.ok && "is-failed")}>
          <span className="tl-time">{t.ok ? V.did : V.failed}</span>
          <span className="tl-text">{t.summary || t.name}</span>
        </li>
      ))}
      {(run?.thread ?? [])
        .filter((m) => m.role === "user")
        .map((m, i) => (
          <li key={`q${i}`} className="tl-row">
            <span className="tl-time">{V.youAsked}</span>
            <span className="tl-text">{shorten(m.text, 180)}</span>
          </li>
        ))}
    </ol>
  );
}

function Outputs({ run, title, folder }: { run: TaskRun | null; title: string; folder: { path: string } | null }) {
  const [open, setOpen] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const stamp = run ? `${run.finishedAt}|${run.output.length}` : "";
  const seen = useRef(stamp);
  useEffect(() => {
    if (seen.current === stamp) return;
    seen.current = stamp;
    setOpen(false);
    setSaved(null);
    setError(null);
  }, [stamp]);

  const output = run?.output ?? "";
  if (!output.trim()) return <p className="panel-empty">{V.outputsEmpty}</p>;
  const name = outputName(output);
  const save = async () => {
    if (!folder) return;
    setSaving(true);
    setError(null);
    const asked = seen.current;
    try {
      const path = await saveDraft(folder.path, draftFileName(title), output.trim());
      if (seen.current === asked) setSaved(path);
    } catch (e) {
      if (seen.current === asked) setError(normaliseError(e).message);
    } finally {
      setSaving(false);
    }
  };
  const saveButton = (
    <button
      type="button"
      className="go"
      disabled={!folder || saving || !output.trim()}
      title={folder ? undefined : V.attachFirst}
      onClick={() => void save()}
    >
      {saved ? V.saved(saved) : saving ? V.saving : folder ? V.saveTo(folderName(folder.path)) : V.save}
    </button>
  );
  return (
    <>
      <button type="button" className="output-row" onClick={() => setOpen(true)}>
        <span className="output-tile" aria-hidden="true" />
        <span className="output-name">{name}</span>
        <span className="output-note">{saved ? V.savedNote(saved) : V.charsNote(output.length)}</span>
      </button>
      {error && <p className="output-error is-bad">{error}</p>}
      <Modal
        open={open}
        onClose={() => setOpen(false)}
        title={name}
        description={V.outputDescription(output.length, run?.agentName || V.theAgent)}
        size="lg"
        className="output-dialog"
        footer={
          <div className="output-foot">
            {error && <span className="output-error is-bad">{error}</span>}
            <button type="button" className="ghost" onClick={() => void navigator.clipboard?.writeText(output).catch(() => undefined)}>
              {V.copy}
            </button>
            {saveButton}
          </div>
        }
      >
        <Markdown text={output} className="output-md" />
      </Modal>
    </>
  );
}

export default function TaskView(p: ViewGivenMap["task"]) {
  const { task, agents, folder } = p;
  const { live, hold } = useLive(p.live, task.id);
  const origin = useOrigin(task);
  const [message, setMessage] = useState<OriginMessage | null>(null);
  const run = (task.run as TaskRun | null) ?? null;
  const held = task.assignee.kind === "agent" ? agents.find((a) => a.id === (task.assignee as { agentId: string }).agentId) : undefined;
  const holderName = task.assignee.kind === "agent" ? (held?.name ?? V.theAgent) : V.you;
  const now = new Date();
  const due = closed(task) ? null : dueLabel(task.deadline, now);
  const tools = live ? live.tools : (run?.tools ?? []);
  const claude = !!folder?.claude;

  return (
    <div className="col taskview">
      <section className="tv-left">
        <button type="button" className="ghost tv-back" onClick={p.onBack}>
          {V.back}
        </button>
        <h1 className="tv-title">{task.title}</h1>
        {task.description.trim() && <p className="tv-description">{task.description}</p>}
        <p className="tv-facts">
          <span className="tv-holder">
            <Initials name={holderName} me={task.assignee.kind === "me"} />
            {holderName}
          </span>
          {due && <span className={cls("tv-due", `is-${due.tone}`)}>{due.text}</span>}
          <span className="tv-added">
            {V.added}
            {dateAndTime(task.createdAt, now)}
          </span>
          {task.priority === "high" && !closed(task) && <span className="task-high">{V.high}</span>}
        </p>
        <SinglePills
          label={V.stateGroup}
          options={STATES.map((s) => ({ id: s, label: STATE_LABELS[s] }))}
          value={task.state}
          onChoose={p.onState}
        />
        <button type="button" className="ghost tv-edit" onClick={p.onEdit}>
          {V.editThis}
        </button>
        <Collapsible title={V.timeline} className="tv-timeline">
          <Timeline task={task} run={run} tools={tools} origin={origin} onOpen={setMessage} onUndone={p.onOriginUndone} />
        </Collapsible>
      </section>

      <section className="tv-middle">
        {task.assignee.kind === "agent" ? (
          <RunPanel
            run={run}
            live={live}
            hold={hold}
            agentName={held?.name ?? V.theAgent}
            canStart={p.canStart}
            onRun={p.onRun}
            onStop={p.onStop}
            onAsk={p.onAsk}
            onAnswer={p.onAnswer}
            onDiscard={p.onDiscardRun}
          />
        ) : (
          <div className="tv-yours">
            <p className="tv-yours-lead">{V.yours}</p>
            <p>{V.handIt}</p>
            <div className="tv-give">
              {agents.map((a) => (
                <button key={a.id} type="button" className="go" onClick={() => p.onDelegate(a.id)}>
                  {V.giveTo(a.name)}
                </button>
              ))}
            </div>
          </div>
        )}
      </section>

      <section className="tv-right">
        <Collapsible
          title={V.progress}
          trailing={tools.length ? tools.length : undefined}
          empty={tools.length === 0 && !live?.active}
          emptyLine={V.progressEmpty}
        >
          <ol className="progress">
            {tools.map((t, i) => (
              <li key={i} className={cls("progress-step", t.ok ? "is-ok" : "is-failed")}>
                {t.summary || t.name}
              </li>
            ))}
            {live?.active && <li className="progress-step is-live">{`${stepPhrase(live.active, true)}…`}</li>}
          </ol>
        </Collapsible>
        <Collapsible title={V.outputs}>
          <Outputs run={run} title={task.title} folder={folder} />
        </Collapsible>
        <Collapsible title={V.context} empty={!folder} emptyLine={V.noFolder}>
          {folder && (
            <div className="pills tv-chips">
              <span className="pill tv-chip" title={folder.path}>
                {folderName(folder.path)}
              </span>
              {claude && <span className="pill tv-chip is-claude">{V.claudeOnCall}</span>}
            </div>
          )}
        </Collapsible>
      </section>

      {message && (
        <SourceMessage
          messageId={message.id}
          label={message.subject?.trim() || V.noSubject}
          open={message !== null}
          onClose={() => setMessage(null)}
        />
      )}
    </div>
  );
}
