// The commands of the founder's task list: the cloud's task records and
// their writes, where a task came from, and the runs and holders the local
// index keeps for tasks handed to agents; saving an agent's draft into the
// attached folder and the wording of a time still to come.
import { invoke } from "./client";

/** A task record as the cloud sends it. */
export interface CloudTask {
  id: string;
  title: string;
  description?: string | null;
  status: string;
  priority?: number | null;
  due_date?: string | null;
  created_at: string;
  updated_at: string;
  source?: string | null;
  [field: string]: unknown;
}

export interface NewCloudTask {
  id: string;
  title: string;
  description?: string;
  priority: number;
  due_date?: string;
}

export type TaskPatch = Partial<{
  title: string;
  description: string | null;
  status: string;
  priority: number;
  due_date: string | null;
}>;

export const createTask = (task: NewCloudTask) => invoke<CloudTask>("create_task", { task });
export const patchTask = (id: string, patch: TaskPatch, ifMatch: string) =>
  invoke<CloudTask>("patch_task", { id, patch, ifMatch });
export const taskOrigin = (id: string, title: string, createdAt: string, source: string | null) =>
  invoke<unknown>("task_origin", { id, title, createdAt, source });

/** A stored run as the local index keeps it: `tools`, `thread` and `assessment` as JSON text. */
export interface StoredRunRow {
  taskId: string;
  agentId: string;
  agentName: string;
  model: string;
  output: string;
  status: string;
  finishedAt: string;
  ms?: number | null;
  tokensPerSecond?: number | null;
  error?: string | null;
  tools?: string | null;
  thread?: string | null;
  assessment?: string | null;
}

export interface HolderRow {
  taskId: string;
  agentId: string;
}

export const taskRuns = () => invoke<StoredRunRow[]>("task_runs");
export const taskHolders = () => invoke<HolderRow[]>("task_holders");
export const taskRunSave = (run: StoredRunRow) => invoke<unknown>("task_run_save", { run });
export const taskRunDiscard = (taskId: string) => invoke<unknown>("task_run_discard", { taskId });
/** A null agent takes the task back. */
export const taskDelegate = (taskId: string, agentId: string | null) =>
  invoke<unknown>("task_delegate", { taskId, agentId });

/** Writes `name` into the folder at `path`; answers the saved file's path. */
export const saveDraft = (path: string, name: string, content: string) =>
  invoke<string>("save_draft", { path, name, content });
/** "in 5 minutes" and the like, for a span of milliseconds still to come. */
export const relativeTime = (ms: number) => invoke<string>("relative_time", { ms: Math.round(ms) });
