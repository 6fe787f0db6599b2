// The stand-in answers of the task pages: the roster, the cloud's tasks,
// the local runs and holders, a local model, and the way to the list.
import type { Page } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { expect } from "./fixtures";
import { openApp, SIGNED_IN } from "./sessions";

export const agentRow = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  account: "org-1",
  name: `Agent ${id}`,
  role: "worker",
  remit: `Job of ${id}`,
  prompt: "",
  model: null,
  route: "default",
  tier: "corpus",
  canCreateAgents: false,
  parentId: "cos",
  depth: 1,
  createdBy: "person",
  approvedAt: "2026-03-01T00:00:00Z",
  createdAt: "2026-03-01T00:00:00Z",
  ...over,
});

export const COS = agentRow("cos", { name: "Ovel", role: "cos", remit: "Chief of staff", depth: 0, parentId: null, createdAt: "2026-01-01T00:00:00Z" });
export const SCOUT = agentRow("scout", { name: "Scout", createdAt: "2026-02-01T00:00:00Z" });

export const cloudTask = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  title: `Task ${id}`,
  description: null,
  status: "todo",
  priority: 2,
  due_date: null,
  created_at: "2026-03-10T09:00:00Z",
  updated_at: "2026-03-10T09:00:00Z",
  source: null,
  ...over,
});

export const storedRun = (taskId: string, over: Record<string, unknown> = {}) => ({
  taskId,
  agentId: "scout",
  agentName: "Scout",
  model: "qwen3:8b",
  output: "# Q3 memo\n\nThe numbers are in.",
  status: "done",
  finishedAt: "2026-03-13T09:00:00Z",
  ms: 12_300,
  tokensPerSecond: null,
  error: null,
  tools: null,
  thread: null,
  assessment: null,
  ...over,
});

export interface TaskWorld {
  tasks?: unknown[];
  runs?: unknown[];
  holders?: Array<{ taskId: string; agentId: string }>;
  agents?: unknown[];
  models?: string[] | null;
}

export function taskWorld(shell: StandIn, w: TaskWorld = {}): void {
  shell
    .on("agents_list", w.agents ?? [COS, SCOUT])
    .on("tasks", { tasks: w.tasks ?? [], next_cursor: null })
    .on("task_runs", w.runs ?? [])
    .on("task_holders", w.holders ?? [])
    .on("chain_clear", null)
    .on("task_delegate", null)
    .on("task_run_save", null)
    .on("task_run_discard", null)
    .on("chain_remember", null)
    .on("chain_state", null);
  if (w.models === null) shell.on("list_models", (c) => c.err("could not reach the local model server"));
  else shell.on("list_models", w.models ?? ["qwen3:8b"]);
}

export const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });

/** Opens the app signed in at `now` and shows the task list. */
export async function openTasks(page: Page, url: string, shell: StandIn, now = "2026-03-14T09:00:00Z") {
  await page.clock.install({ time: new Date(now) });
  await openApp(page, url, shell, SIGNED_IN);
  await rail(page).getByRole("button", { name: /^Tasks/ }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "tasks");
}

export const row = (page: Page, title: string) => page.locator(".task-row", { hasText: title });
