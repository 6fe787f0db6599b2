// The task list's pure rules: a cloud task record read as the front end's
// task record and written back, a stored run read from the local index and
// written to it, the fields a save changes, and the texts of a failed write.
import type { Agent } from "../../agents/model";
import type { CloudTask, NewCloudTask, StoredRunRow, TaskPatch } from "../../ipc/tasks";
import type { Assessment, ToolStep } from "../../ipc/taskRuns";
import type { TaskRun, ThreadMessage } from "../../tasks/runner";
import type { Priority, TaskRecord, TaskState } from "../../tasks/record";

export const SAVE_FAILED = "Ovel could not save that.";

export function stateOf(status: string | null | undefined): TaskState {
  if (status === "done" || status === "dismissed") return status;
  return status === "in_progress" || status === "waiting" ? "doing" : "open";
}

export function statusOf(state: TaskState): string {
  return state === "open" ? "todo" : state === "doing" ? "in_progress" : state;
}

export function priorityOf(n: number | null | undefined): Priority {
  if (typeof n === "number" && n <= 1) return "high";
  return n === 2 ? "normal" : "low";
}

export const priorityNumber = (p: Priority) => (p === "high" ? 1 : p === "normal" ? 2 : 3);

/** The calendar date of a due time: the first ten characters of its UTC form; null when absent or unreadable. */
export function deadlineOf(due: string | null | undefined): string | null {
  if (!due) return null;
  const t = Date.parse(due);
  return Number.isNaN(t) ? null : new Date(t).toISOString().slice(0, 10);
}

export const dueDateOf = (deadline: string | null) => (deadline ? `${deadline}T00:00:00.000Z` : null);

/**
 * The task record of a cloud record. A task held by an agent that is not
 * among the current agents is the founder's.
 */
export function toRecord(
  t: CloudTask,
  run: TaskRun | null,
  holder: string | null | undefined,
  agents: readonly Agent[],
): TaskRecord {
  const state = stateOf(t.status);
  const held = holder && agents.some((a) => a.id === holder) ? holder : null;
  return {
    id: t.id,
    title: t.title ?? "",
    description: t.description ?? "",
    state,
    assignee: held ? { kind: "agent", agentId: held } : { kind: "me" },
    priority: priorityOf(t.priority),
    deadline: deadlineOf(t.due_date),
    createdAt: t.created_at,
    doneAt: state === "done" ? t.updated_at : null,
    run,
    source: t.source ?? null,
  };
}

const trimmedOrNone = (s: string) => {
  const t = s.trim();
  return t ? t : null;
};

/** The create command's record of a new task; null when its title is blank. */
export function newCloudTask(task: TaskRecord): NewCloudTask | null {
  const title = task.title.trim();
  if (!title) return null;
  const description = trimmedOrNone(task.description);
  const due = dueDateOf(task.deadline);
  return {
    id: task.id,
    title,
    ...(description ? { description } : {}),
    priority: priorityNumber(task.priority),
    ...(due ? { due_date: due } : {}),
  };
}

/**
 * Only the fields the draft changes of the listed record; the state only
 * when the draft's differs from the one the record reads as, so a `waiting`
 * task saved as doing stays `waiting`. Null for a blank title.
 */
export function changesOf(draft: TaskRecord, record: CloudTask): TaskPatch | null {
  const title = draft.title.trim();
  if (!title) return null;
  const patch: TaskPatch = {};
  if (title !== record.title) patch.title = title;
  const description = trimmedOrNone(draft.description);
  if (description !== trimmedOrNone(record.description ?? "")) patch.description = description;
  if (draft.state !== stateOf(record.status)) patch.status = statusOf(draft.state);
  if (draft.priority !== priorityOf(record.priority)) patch.priority = priorityNumber(draft.priority);
  if (draft.deadline !== deadlineOf(record.due_date)) patch.due_date = dueDateOf(draft.deadline);
  return patch;
}

/** The record with a patch applied, as the list shows it while the write is under way. */
export function patched(record: CloudTask, patch: TaskPatch): CloudTask {
  return { ...record, ...patch } as CloudTask;
}

/** A write's failure: its plain text, else its `message` when not blank, else the fallback. */
export function failureText(e: unknown): string {
  if (typeof e === "string") return e.trim() ? e : SAVE_FAILED;
  const m = typeof e === "object" && e !== null ? (e as { message?: unknown }).message : null;
  return typeof m === "string" && m.trim() ? m : SAVE_FAILED;
}

export const isStale = (e: unknown) =>
  typeof e === "object" && e !== null && (e as { kind?: unknown }).kind === "Stale";

// ---- Stored runs -------------------------------------------------------------

function jsonOf(text: unknown): unknown {
  if (typeof text !== "string") return text ?? null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

const listOf = <T>(text: unknown): T[] => {
  const v = jsonOf(text);
  return Array.isArray(v) ? (v as T[]) : [];
};

/**
 * A run from the local index: `tools` and `thread` parsed (an empty list when
 * absent or not a JSON array), `assessment` kept only when it is a JSON
 * object, `error` only when present, and a status other than done, error or
 * stopped read as done.
 */
export function readRun(row: Partial<StoredRunRow>): TaskRun {
  const assessment = jsonOf(row.assessment);
  const status = row.status === "error" || row.status === "stopped" ? row.status : "done";
  return {
    agentId: String(row.agentId ?? ""),
    agentName: String(row.agentName ?? ""),
    model: String(row.model ?? ""),
    output: String(row.output ?? ""),
    status,
    finishedAt: String(row.finishedAt ?? ""),
    ms: typeof row.ms === "number" ? row.ms : 0,
    tokensPerSecond: typeof row.tokensPerSecond === "number" ? row.tokensPerSecond : null,
    tools: listOf<ToolStep>(row.tools),
    thread: listOf<ThreadMessage>(row.thread),
    ...(typeof row.error === "string" ? { error: row.error } : {}),
    ...(typeof assessment === "object" && assessment !== null && !Array.isArray(assessment)
      ? { assessment: assessment as Assessment }
      : {}),
  };
}

/** The stored form of a run: lists as JSON text when not empty, else null. */
export function runRow(taskId: string, run: TaskRun): StoredRunRow {
  const tools = run.tools ?? [];
  const thread = run.thread ?? [];
  return {
    taskId,
    agentId: run.agentId,
    agentName: run.agentName,
    model: run.model,
    output: run.output,
    status: run.status,
    finishedAt: run.finishedAt,
    ms: run.ms ?? null,
    tokensPerSecond: run.tokensPerSecond ?? null,
    error: run.error ?? null,
    tools: tools.length ? JSON.stringify(tools) : null,
    thread: thread.length ? JSON.stringify(thread) : null,
    assessment: run.assessment ? JSON.stringify(run.assessment) : null,
  };
}

// ---- What earlier versions kept in local storage ----------------------------

export interface OldRun {
  taskId: string;
  run: TaskRun;
}

/**
 * The runs under `ovel.taskRuns`: an object by task id, or a list of runs
 * that name their task. Anything else holds none.
 */
export function oldRuns(value: unknown): OldRun[] {
  if (Array.isArray(value)) {
    return value
      .filter((r): r is TaskRun & { taskId: string } => typeof r === "object" && r !== null && typeof r.taskId === "string")
      .map(({ taskId, ...run }) => ({ taskId, run: run as TaskRun }));
  }
  if (typeof value !== "object" || value === null) return [];
  return Object.entries(value as Record<string, unknown>)
    .filter(([, r]) => typeof r === "object" && r !== null)
    .map(([taskId, r]) => ({ taskId, run: r as TaskRun }));
}

/** The holders under `ovel.taskHolders`: task id → agent id, or a list of pairs. */
export function oldHolders(value: unknown): Array<{ taskId: string; agentId: string }> {
  if (Array.isArray(value)) {
    return value.filter(
      (h): h is { taskId: string; agentId: string } =>
        typeof h === "object" && h !== null && typeof h.taskId === "string" && typeof h.agentId === "string",
    );
  }
  if (typeof value !== "object" || value === null) return [];
  return Object.entries(value as Record<string, unknown>)
    .filter((e): e is [string, string] => typeof e[1] === "string")
    .map(([taskId, agentId]) => ({ taskId, agentId }));
}
