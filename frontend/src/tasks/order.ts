// The task record's words and order: state and priority labels, the
// one-click advance, whose a task is, and the order of the list.
import type { Priority, TaskRecord, TaskState } from "./record";

export const STATE_LABELS: Readonly<Record<TaskState, string>> = {
  open: "Open",
  doing: "Doing",
  done: "Done",
  dismissed: "Dismissed",
};

export const PRIORITY_LABELS: Readonly<Record<Priority, string>> = { low: "Low", normal: "Normal", high: "High" };

/** The state one click moves a task to: open to doing, doing to done, anything else back to open. */
export function nextState(state: TaskState): TaskState {
  return state === "open" ? "doing" : state === "doing" ? "done" : "open";
}

export const isFounders = (task: Pick<TaskRecord, "assignee">) => task.assignee.kind === "me";
export const isAgents = (task: Pick<TaskRecord, "assignee">) => task.assignee.kind === "agent";

/** "me", or the id of the agent that holds the task. */
export const holderKey = (task: Pick<TaskRecord, "assignee">) =>
  task.assignee.kind === "agent" ? task.assignee.agentId : "me";

const STATE_RANK: Readonly<Record<TaskState, number>> = { open: 0, doing: 1, done: 2, dismissed: 3 };
const PRIORITY_RANK: Readonly<Record<Priority, number>> = { high: 0, normal: 1, low: 2 };

/**
 * By state (open, doing, done, dismissed), then priority (high first), then
 * deadline (earlier first, any deadline before none), then the newest first.
 */
export function compareTasks(a: TaskRecord, b: TaskRecord): number {
  const byState = STATE_RANK[a.state] - STATE_RANK[b.state];
  if (byState) return byState;
  const byPriority = PRIORITY_RANK[a.priority] - PRIORITY_RANK[b.priority];
  if (byPriority) return byPriority;
  if (a.deadline !== b.deadline) {
    if (!a.deadline) return 1;
    if (!b.deadline) return -1;
    return a.deadline < b.deadline ? -1 : 1;
  }
  return a.createdAt === b.createdAt ? 0 : a.createdAt < b.createdAt ? 1 : -1;
}

/** The tasks in the list's order; the input is left as it is. */
export const orderTasks = (tasks: readonly TaskRecord[]) => [...tasks].sort(compareTasks);
