// The task editor: one dialog to add a task or change one, with the run
// panel beside the form while an agent holds the draft.
import type { KeyboardEvent } from "react";
import type { Agent } from "../../agents/model";
import { Modal } from "../../components/Modal";
import { SinglePills } from "../../components/Pills";
import { localDateText } from "../../tasks/dates";
import { PRIORITY_LABELS } from "../../tasks/order";
import type { Priority, TaskRecord } from "../../tasks/record";
import type { LiveRun, TaskRun } from "../../tasks/runner";
import { RunPanel } from "../task/RunPanel";
import { useLive, type LiveSource } from "./live";
import { T } from "./texts";

export interface TaskEditorProps {
  draft: TaskRecord | null;
  onDraft: (draft: TaskRecord) => void;
  agents: readonly Agent[];
  /** The draft is already in the list. */
  editing: boolean;
  onSave: (draft: TaskRecord) => void;
  onClose: () => void;
  onDelete: (draft: TaskRecord) => void;
  onExpand: (taskId: string) => void;
  live: LiveRun | null;
  onRun: (draft: TaskRecord) => void;
  onStop: (taskId: string) => void;
  onAsk: (draft: TaskRecord, question: string) => void;
  onAnswer: (draft: TaskRecord, text: string) => void;
  canStart: boolean;
}

const PRIORITIES: readonly Priority[] = ["low", "normal", "high"];

export function TaskEditor(p: TaskEditorProps) {
  const { draft, onDraft, agents, editing } = p;
  const d = draft;
  const blank = !d || !d.title.trim();
  const save = () => {
    if (d && !blank) p.onSave(d);
  };
  const set = (patch: Partial<TaskRecord>) => d && onDraft({ ...d, ...patch });
  const onFormKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      save();
    }
  };
  const agent = d?.assignee.kind === "agent" ? agents.find((a) => a.id === (d.assignee as { agentId: string }).agentId) : undefined;
  const holder = d?.assignee.kind === "agent" ? d.assignee.agentId : "me";
  const day = (plus: number) => localDateText(new Date(), plus);

  const aside =
    d && agent ? (
      <RunPanel
        run={(d.run as TaskRun | null) ?? null}
        live={p.live}
        hold={null}
        agentName={agent.name}
        canStart={p.canStart}
        onRun={() => p.onRun(d)}
        onStop={() => p.onStop(d.id)}
        onAsk={(q) => p.onAsk(d, q)}
        onAnswer={(text) => p.onAnswer(d, text)}
        onDiscard={() => onDraft({ ...d, run: null })}
      />
    ) : undefined;

  const footer = d && (
    <div className="editor-foot">
      {editing && (
        <>
          <button type="button" className="ghost editor-delete" onClick={() => p.onDelete(d)}>
            {T.delete}
          </button>
          <button type="button" className="ghost" onClick={() => p.onExpand(d.id)}>
            {T.openFull}
          </button>
        </>
      )}
      <span className="editor-gap" />
      <button type="button" className="ghost" onClick={p.onClose}>
        {T.cancel}
      </button>
      <button type="button" className="go" disabled={blank} onClick={save}>
        {editing ? T.save : T.addTask}
      </button>
    </div>
  );

  return (
    <Modal
      open={d !== null}
      onClose={p.onClose}
      title={editing ? T.editTask : T.newTask}
      description={editing ? undefined : T.newLead}
      className="task-editor"
      footer={footer}
      aside={aside}
      size={aside ? "lg" : "md"}
    >
      {d && (
        <div className="editor-form" onKeyDown={onFormKey}>
          <label className="field-row">
            <span>{T.fieldTitle}</span>
            <input
              className="field-text editor-title"
              data-autofocus
              value={d.title}
              placeholder={T.titlePlaceholder}
              onChange={(e) => set({ title: e.target.value })}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.ctrlKey && !e.metaKey) {
                  e.preventDefault();
                  save();
                }
              }}
            />
          </label>
          <label className="field-row">
            <span>{T.fieldDescription}</span>
            <textarea
              className="field-area"
              rows={4}
              value={d.description}
              placeholder={T.descriptionPlaceholder}
              onChange={(e) => set({ description: e.target.value })}
            />
          </label>
          <div className="field-row">
            <span>{T.assignTo}</span>
            <SinglePills
              label={T.whoHolds}
              options={[{ id: "me", label: T.me }, ...agents.map((a) => ({ id: a.id, label: a.name }))]}
              value={holder}
              onChoose={(id) => set({ assignee: id === "me" ? { kind: "me" } : { kind: "agent", agentId: id } })}
            />
          </div>
          <div className="field-row">
            <span>{T.deadline}</span>
            <div className="editor-deadline">
              <input
                type="date"
                className="field-text"
                aria-label={T.deadline}
                value={d.deadline ?? ""}
                onChange={(e) => set({ deadline: e.target.value || null })}
              />
              <button type="button" className="pill" onClick={() => set({ deadline: day(0) })}>
                {T.today}
              </button>
              <button type="button" className="pill" onClick={() => set({ deadline: day(1) })}>
                {T.tomorrow}
              </button>
              <button type="button" className="pill" onClick={() => set({ deadline: day(7) })}>
                {T.nextWeek}
              </button>
              <button type="button" className="pill" onClick={() => set({ deadline: null })}>
                {T.clear}
              </button>
            </div>
          </div>
          <div className="field-row">
            <span>{T.priority}</span>
            <SinglePills
              label={T.priority}
              options={PRIORITIES.map((id) => ({ id, label: PRIORITY_LABELS[id] }))}
              value={d.priority}
              onChoose={(priority) => set({ priority })}
            />
          </div>
        </div>
      )}
    </Modal>
  );
}

/** The editor with the draft's live run read from the runner. */
export function LiveTaskEditor({ source, ...props }: Omit<TaskEditorProps, "live"> & { source: LiveSource | null }) {
  const { live } = useLive(source, props.draft?.id ?? null);
  return <TaskEditor {...props} live={live} />;
}
