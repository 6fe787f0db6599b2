// The window's one task runner: agents work the founder's tasks in runs,
// each one streamed `chat` turn with the task-run prompt, assessed when it
// ends; the assessment and the wake gate decide whether the next run starts
// at once, waits or stops, and the task's run chain on the back end keeps
// the count and the lease. The back end's chain pass wakes a waiting task
// with `ovel://chain-due`, also after a restart.
//
// The runner lives outside React. Its live runs and holds are published by
// task id, so a streamed token re-renders only what shows that task. It
// stores nothing itself: finished runs and probe answers go to the frame's
// callbacks, which it reads afresh at every use.
import type { Agent, RunPlan } from "../agents/model";
import { chainClear } from "../ipc/chains";
import { listen, normaliseError, type Unlisten } from "../ipc/client";
import {
  assessRun,
  cancelRun,
  chainContext,
  chainRecord,
  chainRelease,
  chainRemember,
  chainState,
  chat,
  wakeGate,
  type Assessment,
  type ChainContext,
  type ChatMessage,
  type ChainState,
  type StreamEvent,
  type ToolStep,
} from "../ipc/taskRuns";
import { readBaton, type Baton } from "./baton";
import { visibleOutput } from "./output";
import { taskBrief, taskRunPrompt, type RunReason, type Seen } from "./prompt";
import { newTask, type TaskRecord } from "./record";

export const CHAIN_DUE_EVENT = "ovel://chain-due";
const WAITING = "it is waiting";

export interface ThreadMessage {
  role: "user" | "assistant";
  text: string;
  model?: string;
  ms?: number;
  error?: boolean;
}

/** A finished work run, as the task list stores it. */
export interface TaskRun {
  agentId: string;
  agentName: string;
  model: string;
  output: string;
  status: "done" | "error" | "stopped";
  finishedAt: string;
  ms: number;
  tokensPerSecond: number | null;
  tools: ToolStep[];
  thread: ThreadMessage[];
  error?: string;
  assessment?: Assessment;
}

export interface LiveRun {
  taskId: string;
  agentId: string;
  registryAgent: boolean;
  agentName: string;
  model: string;
  kind: "run" | "probe";
  question: string;
  text: string;
  startedAt: number;
  tools: ToolStep[];
  active: string | null;
  previousBaton: Baton | null;
  opening: ThreadMessage[];
}

export interface Hold {
  because: string;
  until: number | null;
}

export interface Resumed {
  task: TaskRecord;
  agent: Agent;
  baton: Baton | null;
}

export interface RunnerSettings {
  onRun(taskId: string, run: TaskRun): void;
  onProbe(taskId: string, messages: [ThreadMessage, ThreadMessage]): void;
  onResume(context: ChainContext): Resumed | null | undefined | Promise<Resumed | null | undefined>;
  workspace: string | null;
  claudeModel: string | null;
  plan(agent: Agent): RunPlan;
}

export interface StartOptions {
  reason?: Extract<RunReason, "retry" | "cooldown" | "answered">;
  retry?: number;
  last?: Assessment | null;
  answer?: string | null;
}

interface Memo {
  task: TaskRecord;
  agent: Agent;
  baton: Baton | null;
  seen: Seen | null;
  answer: string | null;
  last: Assessment | null;
}

const storedRun = (task: TaskRecord) => (task.run ?? null) as TaskRun | null;
const ignore = () => undefined;
const seenOf = (t: Pick<TaskRecord, "title" | "description" | "deadline">): Seen => ({
  title: t.title,
  description: t.description,
  deadline: t.deadline,
});

/** A fresh run id: a random UUID, or "run-{ms}-{base 36}" where the web view has no UUID source. */
export function newRunId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return `run-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

/** What the frame's list and roster say of a stored chain context. */
export type Resume = { kind: "gone" } | { kind: "wait" } | ({ kind: "run" } & Resumed);

/**
 * The resume rule: wait until the task list has been read (its holders, and
 * the cloud's first page where it can be read), since a task the founder
 * closed or took back meanwhile must not run; gone when the list holds the
 * task done, dismissed or back with the founder; wait when the agent is
 * unknown or no model was stored; else run the listed task (or a doing task
 * made from the context) with the agent and the stored baton.
 */
export function resumeRule(
  context: ChainContext,
  tasks: readonly TaskRecord[],
  agents: readonly Agent[],
  listRead: boolean,
): Resume {
  if (!listRead) return { kind: "wait" };
  const listed = tasks.find((t) => t.id === context.taskId);
  if (listed && (listed.state === "done" || listed.state === "dismissed" || listed.assignee.kind === "me")) {
    return { kind: "gone" };
  }
  const agent = agents.find((a) => a.id === context.agentId);
  if (!agent || !context.model) return { kind: "wait" };
  const task = listed ?? {
    ...newTask({ kind: "agent", agentId: agent.id }),
    id: context.taskId,
    title: context.title ?? "",
    description: context.description ?? "",
    state: "doing" as const,
  };
  return { kind: "run", task, agent, baton: readBaton(context.baton) };
}

/** The frame's `onResume`: the rule's run, else nothing; a gone task's chain is cleared first. */
export async function resume(
  context: ChainContext,
  tasks: readonly TaskRecord[],
  agents: readonly Agent[],
  listRead: boolean,
): Promise<Resumed | null> {
  const r = resumeRule(context, tasks, agents, listRead);
  if (r.kind === "gone") await chainClear(context.taskId).catch(ignore);
  return r.kind === "run" ? { task: r.task, agent: r.agent, baton: r.baton } : null;
}

type Listener = () => void;

export class TaskRunner {
  private settings: RunnerSettings;
  private readonly liveRuns = new Map<string, LiveRun>();
  private readonly holdLines = new Map<string, Hold>();
  private readonly memos = new Map<string, Memo>();
  private readonly stopped = new Set<string>();
  private readonly runIds = new Map<string, string>();
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly listeners = new Map<string, Set<Listener>>();
  private unlisten: Promise<Unlisten | null> | null = null;

  constructor(settings: RunnerSettings) {
    this.settings = settings;
  }

  /** The frame's latest callbacks and settings; every later step reads these. */
  update(settings: RunnerSettings): void {
    this.settings = settings;
  }

  get live(): ReadonlyMap<string, LiveRun> {
    return this.liveRuns;
  }
  get holds(): ReadonlyMap<string, Hold> {
    return this.holdLines;
  }

  /** Calls `listener` whenever the task's live run or hold changes. */
  subscribe(taskId: string, listener: Listener): () => void {
    let set = this.listeners.get(taskId);
    if (!set) this.listeners.set(taskId, (set = new Set()));
    set.add(listener);
    return () => set.delete(listener);
  }

  /** Listens to the back end's wakes, once for the life of the runner. */
  attach(): Promise<Unlisten | null> {
    this.unlisten ??= listen<string>(CHAIN_DUE_EVENT, (e) => void this.wake(String(e.payload))).catch(() => null);
    return this.unlisten;
  }

  /** Ends the wake listener and every wait timer. */
  async dispose(): Promise<void> {
    for (const t of this.timers.values()) clearTimeout(t);
    this.timers.clear();
    const un = await this.unlisten;
    this.unlisten = null;
    await un?.();
  }

  // ---- starting ---------------------------------------------------------------

  start(task: TaskRecord, agent: Agent, baton?: Baton | null, options: StartOptions = {}): void {
    const plan = this.settings.plan(agent);
    if (plan.route === "local" && !plan.model) return;
    const stored = storedRun(task);
    const memo = this.memos.get(task.id);
    const reason: RunReason = options.reason ?? (stored ? "founder" : "first");
    const resumed = options.reason === "retry" || options.reason === "cooldown";
    const last = options.last ?? memo?.last ?? stored?.assessment ?? null;
    const answer = options.answer ?? (resumed ? (memo?.answer ?? null) : null);
    const said = resumed ? [] : (stored?.thread ?? []).filter((m) => m.role === "user").map((m) => m.text);
    if (answer) said.push(answer);
    const prompt = taskRunPrompt(task, baton ?? null, plan.route, {
      reason,
      retry: options.retry ?? 0,
      lastSentence: last?.sentence ?? null,
      lastHadNoStatus: !!last && !last.evidence?.status,
      seen: memo?.seen ?? null,
      said,
    });

    this.memos.set(task.id, { task, agent, baton: baton ?? null, seen: seenOf(task), answer, last: null });

    let cleared: Promise<unknown> | null = null;
    if (!options.reason || options.reason === "answered") {
      this.stopped.delete(task.id);
      this.cancelTimer(task.id);
      this.setHold(task.id, null);
      cleared = chainClear(task.id).catch(ignore);
    }

    const messages: ChatMessage[] = [];
    if (agent.prompt.trim()) messages.push({ role: "system", content: agent.prompt.trim() });
    messages.push({ role: "user", content: prompt });
    this.stream(task.id, agent, plan, messages, {
      kind: "run",
      question: "",
      previousBaton: baton ?? null,
      opening: options.reason === "answered" && answer ? [{ role: "user", text: answer }] : [],
    });

    const remember = () => this.remember(task, agent, plan, baton ?? null);
    if (cleared) void cleared.then(remember);
    else void remember();
  }

  /** A question about the task's stored run. */
  ask(task: TaskRecord, agent: Agent, question: string): void {
    const stored = storedRun(task);
    if (!stored) return;
    const plan = this.settings.plan(agent);
    if (plan.route === "local" && !plan.model) return;
    const messages: ChatMessage[] = [];
    if (agent.prompt.trim()) messages.push({ role: "system", content: agent.prompt.trim() });
    messages.push({ role: "user", content: taskBrief(task) });
    messages.push({ role: "assistant", content: stored.assessment?.work || stored.output });
    for (const m of stored.thread ?? []) if (!m.error) messages.push({ role: m.role, content: m.text });
    messages.push({ role: "user", content: question });
    this.stream(task.id, agent, plan, messages, { kind: "probe", question, previousBaton: null, opening: [] });
  }

  /** The founder's answer to a run that asked for one. */
  answer(task: TaskRecord, agent: Agent, text: string): void {
    this.start(task, agent, storedRun(task)?.assessment?.baton ?? null, { reason: "answered", answer: text });
  }

  /** Stops whatever the runner does for the task. */
  stop(taskId: string): void {
    this.stopped.add(taskId);
    const runId = this.runIds.get(taskId);
    if (runId) {
      this.runIds.delete(taskId);
      cancelRun(runId).catch(ignore);
    }
    this.cancelTimer(taskId);
    this.setHold(taskId, null);
    void this.finish(taskId, "stopped");
  }

  // ---- streaming and finishing ------------------------------------------------

  private stream(
    taskId: string,
    agent: Agent,
    plan: RunPlan,
    messages: ChatMessage[],
    run: Pick<LiveRun, "kind" | "question" | "previousBaton" | "opening">,
  ): void {
    if (this.liveRuns.has(taskId)) return;
    this.stopped.delete(taskId);
    const runId = newRunId();
    this.runIds.set(taskId, runId);
    const began = performance.now();
    const registryAgent = !!agent.registry;
    this.setLive(taskId, {
      taskId,
      agentId: agent.id,
      registryAgent,
      agentName: agent.name,
      model: plan.label,
      ...run,
      text: "",
      startedAt: Date.now(),
      tools: [],
      active: null,
    });
    const forget = () => {
      if (this.runIds.get(taskId) === runId) this.runIds.delete(taskId);
    };
    const onEvent = (e: StreamEvent) => {
      const live = this.liveRuns.get(taskId);
      if (this.stopped.has(taskId) || !live) return;
      switch (e.event) {
        case "token":
          return this.setLive(taskId, { ...live, text: live.text + e.data.text });
        case "toolStart":
          return this.setLive(taskId, { ...live, active: e.data.name });
        case "toolDone": {
          const { name, summary, ok, sources } = e.data;
          return this.setLive(taskId, { ...live, active: null, tools: [...live.tools, { name, summary, ok, sources }] });
        }
        case "approvalRequired":
          return;
        case "error":
          forget();
          return void this.finish(taskId, "error", e.data.message);
        default:
          forget();
          return void this.finish(
            taskId,
            "done",
            undefined,
            Math.round(performance.now() - began),
            (e.data as { tokensPerSecond?: number | null } | null)?.tokensPerSecond ?? null,
          );
      }
    };
    chat(
      {
        model: plan.route === "local" ? (plan.model ?? "") : "",
        route: plan.route,
        messages,
        workspace: this.settings.workspace,
        claudeModel: plan.route === "claude" ? plan.model : this.settings.claudeModel,
        providerModel: plan.route === "claude" || plan.route === "openai" ? plan.model : null,
        agent: registryAgent ? agent.id : null,
        runId,
        surface: "unattended",
      },
      onEvent,
    ).catch((e: unknown) => {
      forget();
      if (!this.stopped.has(taskId)) void this.finish(taskId, "error", normaliseError(e).message);
    });
  }

  private async finish(
    taskId: string,
    status: TaskRun["status"],
    error?: string,
    ms?: number,
    tokensPerSecond: number | null = null,
  ): Promise<void> {
    const live = this.liveRuns.get(taskId);
    if (!live) return;
    this.setLive(taskId, null);
    const took = ms ?? Date.now() - live.startedAt;
    if (live.kind === "probe") {
      const answer = error ?? visibleOutput(live.text.trim()).trim();
      this.settings.onProbe(taskId, [
        { role: "user", text: live.question },
        { role: "assistant", text: answer, model: live.model, ms: took, error: status === "error" },
      ]);
      return;
    }
    const run: TaskRun = {
      agentId: live.agentId,
      agentName: live.agentName,
      model: live.model,
      output: live.text.trim(),
      status,
      finishedAt: new Date().toISOString(),
      ms: took,
      tokensPerSecond,
      tools: live.tools,
      thread: live.opening,
      ...(error !== undefined ? { error } : {}),
    };
    let assessment: Assessment;
    try {
      assessment = await assessRun(
        { tools: live.tools.map(({ name, ok }) => ({ name, ok })), text: live.text, error: error ?? null },
        live.previousBaton,
      );
    } catch {
      this.settings.onRun(taskId, run);
      return;
    }
    this.settings.onRun(taskId, { ...run, assessment });
    await this.proceed(taskId, assessment);
  }

  // ---- after an assessment ----------------------------------------------------

  private async proceed(taskId: string, a: Assessment): Promise<void> {
    let state: ChainState | null;
    try {
      state = await chainState(taskId);
    } catch {
      return;
    }
    if (!state) return;
    if (a.progressed) {
      state.noProgressRuns = 0;
      state.autoAttempts = 0;
    } else {
      state.noProgressRuns += 1;
    }
    state.lastRunAt = new Date().toISOString();
    state.nextAllowedAt = null;
    const memo = this.memos.get(taskId);
    if (a.autoContinues && memo) memo.last = a;
    if (!a.autoContinues || !memo || this.stopped.has(taskId)) {
      await chainRecord(state).catch(ignore);
      await chainRelease(taskId).catch(ignore);
      return;
    }
    let verdict;
    try {
      verdict = await wakeGate({
        reason: "timer",
        taskIsTerminal: false,
        alreadyRunning: this.liveRuns.has(taskId),
        openBlockers: 0,
        noProgressRuns: state.noProgressRuns,
        sinceLastRunMs: 0,
        autoAttempts: state.autoAttempts,
      });
    } catch {
      return;
    }
    if (verdict.run) {
      state.autoAttempts += 1;
      await chainRecord(state).catch(ignore);
      this.setHold(taskId, null);
      this.start(memo.task, memo.agent, a.baton, { reason: "retry", retry: state.autoAttempts, last: a });
      return;
    }
    const until = verdict.retryInMs != null ? Date.now() + verdict.retryInMs : null;
    state.nextAllowedAt = until !== null ? new Date(until).toISOString() : null;
    await chainRecord(state).catch(ignore);
    await this.remember(memo.task, memo.agent, this.settings.plan(memo.agent), a.baton);
    await chainRelease(taskId).catch(ignore);
    this.setHold(taskId, { because: verdict.because ?? WAITING, until });
    this.cancelTimer(taskId);
    if (until !== null) {
      // The run itself starts from the chain pass's wake once it has leased
      // the chain; running out only tells the views the wait is over.
      this.timers.set(
        taskId,
        setTimeout(() => {
          this.timers.delete(taskId);
          this.notify(taskId);
        }, Math.max(0, until - Date.now())),
      );
    }
  }

  /** `ovel://chain-due` for a task whose chain the back end has leased. */
  async wake(taskId: string): Promise<void> {
    if (this.stopped.has(taskId) || this.liveRuns.has(taskId)) {
      await chainRelease(taskId).catch(ignore);
      return;
    }
    let memo = this.memos.get(taskId);
    if (!memo) {
      const context = await chainContext(taskId).catch(() => null);
      const onResume = this.settings.onResume;
      const resumed = context ? await (async () => onResume(context))().catch(() => null) : null;
      if (!context || !resumed) {
        await chainRelease(taskId).catch(ignore);
        return;
      }
      memo = {
        task: resumed.task,
        agent: resumed.agent,
        baton: resumed.baton,
        seen:
          context.title != null
            ? {
                title: context.title,
                description: context.description ?? "",
                deadline: context.deadline ?? resumed.task.deadline,
              }
            : null,
        answer: null,
        last: null,
      };
      this.memos.set(taskId, memo);
    }
    this.cancelTimer(taskId);
    this.setHold(taskId, null);
    this.start(memo.task, memo.agent, memo.last ? memo.last.baton : memo.baton, { reason: "cooldown" });
  }

  // ---- small parts ------------------------------------------------------------

  private remember(task: TaskRecord, agent: Agent, plan: RunPlan, baton: Baton | null): Promise<unknown> {
    return chainRemember({
      taskId: task.id,
      agentId: agent.id,
      model: plan.model ?? "",
      title: task.title,
      description: task.description,
      deadline: task.deadline,
      baton: baton ? JSON.stringify(baton) : null,
    }).catch(ignore);
  }

  private setLive(taskId: string, run: LiveRun | null): void {
    if (run) this.liveRuns.set(taskId, run);
    else this.liveRuns.delete(taskId);
    this.notify(taskId);
  }

  private setHold(taskId: string, hold: Hold | null): void {
    if (!hold && !this.holdLines.has(taskId)) return;
    if (hold) this.holdLines.set(taskId, hold);
    else this.holdLines.delete(taskId);
    this.notify(taskId);
  }

  private cancelTimer(taskId: string): void {
    const t = this.timers.get(taskId);
    if (t !== undefined) clearTimeout(t);
    this.timers.delete(taskId);
  }

  private notify(taskId: string): void {
    for (const l of this.listeners.get(taskId) ?? []) l();
  }
}
