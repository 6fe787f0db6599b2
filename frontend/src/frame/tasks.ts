// The frame's task wiring: the window's one task runner over the task list
// model, and the rule for starting a task: only one an agent holds, an
// open one moved to doing first.
import { useEffect, useMemo, useRef, useState } from "react";
import { runPlan, type Agent } from "../agents/model";
import type { Route } from "../ipc/commands";
import type { TaskRecord } from "../tasks/record";
import { resume, TaskRunner, type RunnerSettings, type TaskRun } from "../tasks/runner";
import type { TaskList } from "../views/tasks/useTaskList";

export interface TaskWiringInputs {
  list: TaskList;
  agents: readonly Agent[];
  inside: boolean;
  workspacePath: string | null;
  refreshWorkspace: () => void;
  agentsRoute: Route;
  agentsRemoteModel: string | null;
  localModel: string | null;
}

export interface TaskWiring {
  runner: TaskRunner;
  /** Starts a run for a task an agent holds; nothing for the founder's own. */
  start: (task: TaskRecord) => void;
  /** The agent that holds a task, when it is one of the agents. */
  holderOf: (task: TaskRecord) => Agent | null;
}

/** A run that wrote a document changes what the attached folder holds. */
export const wroteDocument = (run: TaskRun) => (run.tools ?? []).some((t) => t.name === "write_doc" && t.ok);

export function useTaskWiring(i: TaskWiringInputs): TaskWiring {
  const latest = useRef(i);
  latest.current = i;

  const settings = (): RunnerSettings => ({
    onRun: (taskId, run) => {
      latest.current.list.finishRun(taskId, run);
      if (wroteDocument(run)) latest.current.refreshWorkspace();
    },
    onProbe: (taskId, messages) => latest.current.list.appendProbe(taskId, messages),
    onResume: (context) => {
      const { list, agents } = latest.current;
      return resume(context, list.tasks, agents, list.read);
    },
    workspace: i.workspacePath,
    claudeModel: null,
    plan: (agent) => {
      const { agentsRoute, localModel, agentsRemoteModel } = latest.current;
      return runPlan(agent.registry?.route, agent.model, agentsRoute, localModel, agentsRemoteModel);
    },
  });

  // One runner for the life of the window; it reads the latest settings at every use.
  const [runner] = useState(() => new TaskRunner(settings()));
  runner.update(settings());

  useEffect(() => {
    if (i.inside) void runner.attach();
  }, [i.inside, runner]);
  useEffect(() => () => void runner.dispose(), [runner]);

  return useMemo(() => {
    const holderOf = (task: TaskRecord) =>
      task.assignee.kind === "agent"
        ? (latest.current.agents.find((a) => a.id === (task.assignee as { agentId: string }).agentId) ?? null)
        : null;
    const start = (task: TaskRecord) => {
      const agent = holderOf(task);
      if (!agent) return;
      let started = task;
      if (task.state === "open") {
        latest.current.list.setState(task.id, "doing");
        started = { ...task, state: "doing" };
      }
      runner.start(started, agent);
    };
    return { runner, start, holderOf };
  }, [runner]);
}
