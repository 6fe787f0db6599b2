// The task record the front end keeps for the founder's tasks.
export type TaskState = "open" | "doing" | "done" | "dismissed";
export type Priority = "low" | "normal" | "high";
export type Assignee = { kind: "me" } | { kind: "agent"; agentId: string };

export interface TaskRecord {
  id: string;
  title: string;
  description: string;
  state: TaskState;
  assignee: Assignee;
  priority: Priority;
  /** A local calendar date, YYYY-MM-DD. */
  deadline: string | null;
  createdAt: string;
  doneAt: string | null;
  run: unknown;
  source?: string | null;
}

/** A new task, the founder's unless another assignee is given. */
export function newTask(assignee: Assignee = { kind: "me" }, now = new Date()): TaskRecord {
  return {
    id: crypto.randomUUID(),
    title: "",
    description: "",
    state: "open",
    assignee,
    priority: "normal",
    deadline: null,
    createdAt: now.toISOString(),
    doneAt: null,
    run: null,
  };
}

/** The tasks that are not done, dismissed ones included. */
export const openTaskCount = (tasks: readonly TaskRecord[]) => tasks.filter((t) => t.state !== "done").length;

/** Open tasks per holder: "me" or the holding agent's id. */
export function openTasksByHolder(tasks: readonly TaskRecord[]): Record<string, number> {
  const out: Record<string, number> = {};
  for (const t of tasks) {
    if (t.state === "done") continue;
    const key = t.assignee.kind === "agent" ? t.assignee.agentId : "me";
    out[key] = (out[key] ?? 0) + 1;
  }
  return out;
}
