// The page "Tasks": the founder's tasks grouped by state, with filters by
// state and by who holds a task, each row with its state mark, the line of
// its run, its dates, its holder, a quick edit and the run control.
import { memo, useMemo, useState } from "react";
import { agentById } from "../../agents/model";
import { Initials } from "../../agents/Initials";
import { Notice } from "../../components/Notice";
import { SinglePills, type PillOption } from "../../components/Pills";
import { Section } from "../../components/Section";
import type { ViewGivenMap } from "../../frame/given";
import { cls } from "../../lib/classes";
import { dayAndTime } from "../../lib/format";
import { dueLabel } from "../../tasks/dates";
import { holderKey, nextState, orderTasks, STATE_LABELS } from "../../tasks/order";
import type { TaskRecord, TaskState } from "../../tasks/record";
import type { TaskRun } from "../../tasks/runner";
import type { Agent } from "../../agents/model";
import { runLine } from "../task/rules";
import { useLive, type LiveSource } from "./live";
import { T } from "./texts";
import "./tasks.css";

const STATES: readonly TaskState[] = ["open", "doing", "done", "dismissed"];
const closed = (t: TaskRecord) => t.state === "done" || t.state === "dismissed";

interface RowProps {
  task: TaskRecord;
  agents: readonly Agent[];
  saving: boolean;
  live: LiveSource | null;
  canStart: boolean;
  onAdvance: (taskId: string, state: TaskState) => void;
  onOpen: (task: TaskRecord) => void;
  onExpand: (taskId: string) => void;
  onRun: (task: TaskRecord) => void;
  onStop: (taskId: string) => void;
}

/** One task. It alone re-renders while its run streams. */
export const TaskRow = memo(function TaskRow({ task, agents, saving, live: source, canStart, onAdvance, onOpen, onExpand, onRun, onStop }: RowProps) {
  const { live } = useLive(source, task.id);
  const now = new Date();
  const run = task.run as TaskRun | null;
  const agent = task.assignee.kind === "agent" ? agentById(agents, task.assignee.agentId) : null;
  const due = closed(task) ? null : dueLabel(task.deadline, now);
  const added = dayAndTime(task.createdAt, now);

  let line: { text: string; kind: "live" | "run" | "failed" | "description" } | null = null;
  if (live) line = { text: T.working(live.agentName), kind: "live" };
  else if (run) {
    const r = runLine(run);
    line = { text: r.text, kind: r.failed ? "failed" : "run" };
  } else if (task.description.trim()) line = { text: task.description, kind: "description" };

  let control = <span className="task-run is-none" />;
  if (live) {
    control = (
      <button type="button" className="task-run is-stop" onClick={() => onStop(task.id)}>
        {T.stop}
      </button>
    );
  } else if (agent && !closed(task) && canStart) {
    control = (
      <button type="button" className="task-run" onClick={() => onRun(task)}>
        {run ? T.again : T.run}
      </button>
    );
  }

  return (
    <li
      className={cls("task-row", `is-${task.state}`, `is-${task.priority}`, saving && "is-saving")}
      data-state={task.state}
      data-priority={task.priority}
      aria-busy={saving || undefined}
    >
      <button
        type="button"
        className="task-mark"
        disabled={saving}
        aria-label={T.advance(task.title, STATE_LABELS[task.state])}
        onClick={() => onAdvance(task.id, nextState(task.state))}
      />
      <button type="button" className="task-body" onClick={() => onExpand(task.id)}>
        <span className="task-title">{task.title}</span>
        {task.priority === "high" && !closed(task) && <span className="task-high">{T.high}</span>}
        {line && (
          <span className={cls("task-line", `is-${line.kind}`)}>
            {line.kind === "live" && <span className="live-dot" aria-hidden="true" />}
            {line.text}
          </span>
        )}
      </button>
      <button
        type="button"
        className="task-time mono"
        title={T.timeTitle}
        aria-label={T.timeLabel(due?.text ?? null, added)}
        onClick={() => onExpand(task.id)}
      >
        {due && <span className={cls("task-due", `is-${due.tone}`)}>{due.text} </span>}
        {T.added}
        {added}
        <span className="task-why">{T.why}</span>
      </button>
      <span className="task-holder">
        <Initials name={agent ? agent.name : T.you} me={!agent} />
        <span className="task-holder-name">{agent ? agent.name : T.you}</span>
      </span>
      <button type="button" className="task-edit" title={T.editTitle} aria-label={T.editLabel(task.title)} onClick={() => onOpen(task)}>
        {T.edit}
      </button>
      {control}
    </li>
  );
});

export default function TasksView({ model, agents, onOpen, onExpand, live, onRun, onStop, canStart, localOnly, onSignIn }: ViewGivenMap["tasks"]) {
  const [state, setState] = useState<"all" | TaskState>("all");
  const [holder, setHolder] = useState("everyone");
  const { tasks, feed } = model;

  const stateOptions = useMemo<PillOption<"all" | TaskState>[]>(() => {
    const n = (s: TaskState) => tasks.filter((t) => t.state === s).length;
    return [{ id: "all", label: T.all, count: tasks.length }, ...STATES.map((s) => ({ id: s, label: STATE_LABELS[s], count: n(s) }))];
  }, [tasks]);
  const holderOptions = useMemo<PillOption[]>(() => {
    const n = (key: string) => tasks.filter((t) => holderKey(t) === key).length;
    return [
      { id: "everyone", label: T.everyone },
      { id: "me", label: T.me, count: n("me") },
      ...agents.map((a) => ({ id: a.id, label: a.name, count: n(a.id) })),
    ];
  }, [tasks, agents]);

  const shown = useMemo(
    () => orderTasks(tasks.filter((t) => (state === "all" || t.state === state) && (holder === "everyone" || holderKey(t) === holder))),
    [tasks, state, holder],
  );
  const groups = STATES.map((s) => ({ state: s, tasks: shown.filter((t) => t.state === s) })).filter((g) => g.tasks.length);

  return (
    <div className="col tasks">
      <header className="page-head tasks-head">
        <h1 className="page-title">{T.title}</h1>
      </header>
      {model.error && (
        <div className="tasks-error" role="alert">
          <span>{model.error}</span>
          <button type="button" className="ghost" onClick={model.clearError}>
            {T.dismiss}
          </button>
        </div>
      )}
      <Notice
        subject={T.subject}
        permitted={feed.permitted}
        localOnly={localOnly}
        error={feed.error}
        empty={!feed.loading && tasks.length === 0}
        emptyLine={T.empty}
        onSignIn={onSignIn}
        onRetry={feed.reload}
      />
      {feed.loading && tasks.length === 0 && <p className="tasks-reading">{T.reading}</p>}
      {tasks.length > 0 && (
        <div className="tasks-filters">
          <SinglePills label={T.byState} options={stateOptions} value={state} onChoose={setState} />
          <SinglePills label={T.byHolder} options={holderOptions} value={holder} onChoose={setHolder} className="tasks-holders" />
        </div>
      )}
      {tasks.length > 0 && shown.length === 0 && <p className="tasks-nomatch">{T.noMatch}</p>}
      {groups.map((g) => (
        <Section key={g.state} id={`tasks.${g.state}`} label={STATE_LABELS[g.state]} count={g.tasks.length} className="tasks-group">
          <ul className="task-rows">
            {g.tasks.map((t) => (
              <TaskRow
                key={t.id}
                task={t}
                agents={agents}
                saving={!!model.saving[t.id]}
                live={live}
                canStart={canStart}
                onAdvance={model.setState}
                onOpen={onOpen}
                onExpand={onExpand}
                onRun={onRun}
                onStop={onStop}
              />
            ))}
          </ul>
        </Section>
      ))}
      {feed.hasMore && (
        <button type="button" className="ghost tasks-more" disabled={feed.paging} onClick={feed.loadMore}>
          {feed.paging ? T.paging : T.more}
        </button>
      )}
    </div>
  );
}
