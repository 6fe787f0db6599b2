// The task runner as a sequence of commands against the fake shell: what a
// run sends by route, the assessment and the gate deciding retry or wait,
// stop, probes, answers, and wakes after a restart.
import { afterEach, describe, expect, it, vi } from "vitest";
import { BUILTIN_AGENT, type Agent, type RunPlan } from "../../src/agents/model";
import type { Assessment, ChainState } from "../../src/ipc/taskRuns";
import { newTask, type TaskRecord } from "../../src/tasks/record";
import { resume, TaskRunner, type RunnerSettings, type TaskRun, type ThreadMessage } from "../../src/tasks/runner";
import { FakeShell, settle, type Call } from "./fakeShell";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const registry = {
  account: "acct", tier: "corpus", route: "default", depth: 1, parentId: null, createdBy: null,
  approvedAt: null, canCreateAgents: false, isChiefOfStaff: false,
};
const ada: Agent = { ...BUILTIN_AGENT, id: "a1", name: "Ada", prompt: "  Be brief.  ", builtin: false, registry };

const task = (over: Partial<TaskRecord> = {}): TaskRecord => ({
  ...newTask({ kind: "agent", agentId: "a1" }),
  id: "t1",
  title: "Draft the note",
  state: "doing",
  ...over,
});

const assessment = (over: Partial<Assessment> = {}): Assessment => ({
  verdict: "advanced", work: "The note.", sentence: "wrote the note", autoContinues: false, progressed: true,
  baton: { did: "wrote", found: "", blocked: null, nextAction: "send it" },
  evidence: { status: "done" }, ...over,
});

const state = (over: Partial<ChainState> = {}): ChainState => ({
  taskId: "t1", noProgressRuns: 0, autoAttempts: 0, lastRunAt: null, nextAllowedAt: null,
  leasedUntil: null, attempts: 3, lastError: null, ...over,
});

const PLANS: Record<string, RunPlan> = {
  local: { route: "local", model: "qwen3:8b", label: "qwen3:8b" },
  claude: { route: "claude", model: "claude-sonnet-4", label: "Sonnet · Claude" },
  openai: { route: "openai", model: "gpt-5", label: "GPT-5 · OpenAI" },
  ovel: { route: "ovel", model: null, label: "Ovel" },
};

function setup(over: Partial<RunnerSettings> = {}) {
  // Chat calls are left open for the test to stream and answer.
  const shell = new FakeShell().on("chat", () => {});
  const runs: Array<[string, TaskRun]> = [];
  const probes: Array<[string, ThreadMessage[]]> = [];
  const runner = new TaskRunner({
    onRun: (id, run) => runs.push([id, run]),
    onProbe: (id, messages) => probes.push([id, messages]),
    onResume: () => null,
    workspace: "/w",
    claudeModel: "claude-opus",
    plan: () => PLANS.claude,
    ...over,
  });
  return { shell, runner, runs, probes };
}

/** The `i`th chat call, once it has come. */
async function chatAt(shell: FakeShell, i: number, wait: () => Promise<unknown> = settle): Promise<Call> {
  for (let k = 0; k < 20 && !shell.callsOf("chat")[i]; k++) await wait();
  const call = shell.callsOf("chat")[i];
  if (!call) throw new Error(`no chat call ${i}`);
  return call;
}

/** Streams these events on the chat call, then answers it. */
async function stream(call: Call, ...events: unknown[]) {
  for (const e of events) call.send("onEvent", e);
  call.ok(null);
  await settle();
}
const token = (text: string) => ({ event: "token", data: { text } });
const done = { event: "done", data: { tokensPerSecond: 31 } };
const prompt = (call: Call) => ((call.args.messages as Array<{ content: string }>).at(-1) as { content: string }).content;
const order = (shell: FakeShell, ...cmds: string[]) => shell.calls.map((c) => c.cmd).filter((c) => cmds.includes(c));

describe("a run's chat call", () => {
  it.each([
    ["local", { model: "qwen3:8b", claudeModel: "claude-opus", providerModel: null }],
    ["claude", { model: "", claudeModel: "claude-sonnet-4", providerModel: "claude-sonnet-4" }],
    ["openai", { model: "", claudeModel: "claude-opus", providerModel: "gpt-5" }],
    ["ovel", { model: "", claudeModel: "claude-opus", providerModel: null }],
  ])("on %s", async (route, want) => {
    const { shell, runner } = setup({ plan: () => PLANS[route] });
    shell.otherwise(null);
    runner.start(task(), ada);
    const call = await chatAt(shell, 0);
    expect(call.args).toMatchObject({ ...want, route, workspace: "/w", agent: "a1", surface: "unattended" });
    expect(call.args.runId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect((call.args.messages as unknown[])[0]).toEqual({ role: "system", content: "Be brief." });
    await settle();
    expect(order(shell, "chat", "chain_remember", "chain_clear")).toEqual(["chain_clear", "chat", "chain_remember"]);
  });

  it("names no agent for the built-in one, and makes its own run id without a UUID source", async () => {
    const { shell, runner } = setup();
    shell.otherwise(null);
    const t = task();
    vi.stubGlobal("crypto", { getRandomValues: (b: Uint8Array) => b });
    runner.start(t, BUILTIN_AGENT);
    const call = await chatAt(shell, 0);
    expect(call.args.agent).toBeNull();
    expect(call.args.runId).toMatch(/^run-\d+-[0-9a-z]+$/);
  });

  it("sends nothing on the local route without a model", async () => {
    const { shell, runner } = setup({ plan: () => ({ route: "local", model: null, label: "no model" }) });
    runner.start(task(), ada);
    runner.ask(task({ run: { output: "x", thread: [] } }), ada, "why?");
    await settle();
    expect(shell.calls).toEqual([]);
  });

  it("leaves a live run alone when the task is started again, but still remembers", async () => {
    const { shell, runner } = setup();
    shell.otherwise(null);
    runner.start(task(), ada);
    await chatAt(shell, 0);
    runner.start(task({ title: "Draft the longer note" }), ada);
    await settle();
    expect(shell.callsOf("chat")).toHaveLength(1);
    expect(shell.callsOf("chain_remember").map((c) => (c.args.context as { title: string }).title)).toEqual([
      "Draft the note", "Draft the longer note",
    ]);
  });
});

describe("after a run", () => {
  it("hands the run over with its assessment and asks the gate with the counters reset by progress", async () => {
    const { shell, runner, runs } = setup();
    shell.otherwise(null).on("assess_run", assessment({ autoContinues: true })).on(
      "chain_state", state({ noProgressRuns: 4, autoAttempts: 2 }),
    ).on("wake_gate", { run: false, because: null, retryInMs: null });
    runner.start(task(), ada);
    const call = await chatAt(shell, 0);
    await stream(call, token("The note. "), { event: "toolStart", data: { name: "read" } },
      { event: "toolDone", data: { name: "read", summary: "read 2", ok: true, sources: ["m1"] } }, done);
    expect(shell.callsOf("assess_run")[0].args).toEqual({
      outcome: { tools: [{ name: "read", ok: true }], text: "The note. ", error: null }, previous: null,
    });
    const [id, run] = runs[0];
    expect(id).toBe("t1");
    expect(run).toMatchObject({ agentId: "a1", agentName: "Ada", model: "Sonnet · Claude", output: "The note.",
      status: "done", tokensPerSecond: 31, thread: [], assessment: assessment({ autoContinues: true }) });
    expect(Object.keys(run)).toEqual(["agentId", "agentName", "model", "output", "status", "finishedAt", "ms",
      "tokensPerSecond", "tools", "thread", "assessment"]);
    expect(shell.callsOf("wake_gate")[0].args.check).toEqual({ reason: "timer", taskIsTerminal: false,
      alreadyRunning: false, openBlockers: 0, noProgressRuns: 0, sinceLastRunMs: 0, autoAttempts: 0 });
    // Without a time the wait holds the task with the default sentence.
    expect(runner.holds.get("t1")).toEqual({ because: "it is waiting", until: null });
  });

  it("retries a run without progress, then waits two minutes and lets the lease go", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2026-03-02T10:00:00.000Z") });
    const { shell, runner } = setup();
    const states = [state(), state({ noProgressRuns: 1, autoAttempts: 1 })];
    const verdicts = [{ run: true, because: null, retryInMs: null },
      { run: false, because: "no progress in 2 runs — trying again in 2m", retryInMs: 120_000 }];
    shell.otherwise(null)
      .on("assess_run", assessment({ progressed: false, autoContinues: true, sentence: "wrote a plan",
        evidence: { status: null } }))
      .on("chain_state", (c: Call) => c.ok(states.shift()))
      .on("wake_gate", (c: Call) => c.ok(verdicts.shift()));
    runner.start(task(), ada);
    await stream(await chatAt(shell, 0), token("A plan."), done);

    const retry = await chatAt(shell, 1);
    expect(prompt(retry)).toContain("WHY THIS RUN: The last run wrote a plan. Do the work this time.\nRETRY: 1 of 2.\n"
      + "It also ended without the TASK: line. End with it this time.");
    expect(prompt(retry)).toContain("NEXT ACTION: send it");
    expect(shell.callsOf("chain_record")[0].args.state).toMatchObject({ noProgressRuns: 1, autoAttempts: 1 });
    const before = shell.calls.length;
    await stream(retry, token("Another plan."), done);

    const after = shell.calls.slice(before).map((c) => c.cmd).filter((c) => c.startsWith("chain_"));
    expect(after).toEqual(["chain_state", "chain_record", "chain_remember", "chain_release"]);
    expect(shell.callsOf("chain_record")[1].args.state).toEqual({ ...state(), noProgressRuns: 2, autoAttempts: 1,
      lastRunAt: "2026-03-02T10:00:00.000Z", nextAllowedAt: "2026-03-02T10:02:00.000Z" });
    expect(runner.holds.get("t1")).toEqual({ because: "no progress in 2 runs — trying again in 2m",
      until: Date.parse("2026-03-02T10:02:00.000Z") });
    expect(shell.callsOf("chat")).toHaveLength(2);
  });

  it("stops where the assessment, the chain state or the gate cannot be had", async () => {
    const failing = setup();
    failing.shell.otherwise(null).on("assess_run", (c: Call) => c.err("no"));
    failing.runner.start(task(), ada);
    await stream(await chatAt(failing.shell, 0), done);
    expect(failing.runs[0][1].assessment).toBeUndefined();
    expect(failing.shell.callsOf("chain_state")).toEqual([]);

    const none = setup();
    none.shell.otherwise(null).on("assess_run", assessment({ autoContinues: true }));
    none.runner.start(task(), ada);
    await stream(await chatAt(none.shell, 0), done);
    expect(none.shell.callsOf("chain_state")).toHaveLength(1);
    expect(none.shell.callsOf("chain_record")).toEqual([]);

    const gate = setup();
    gate.shell.otherwise(null).on("assess_run", assessment({ autoContinues: true })).on("chain_state", state())
      .on("wake_gate", (c: Call) => c.err("no"));
    gate.runner.start(task(), ada);
    await stream(await chatAt(gate.shell, 0), done);
    expect(gate.shell.callsOf("wake_gate")).toHaveLength(1);
    expect(gate.shell.callsOf("chain_record")).toEqual([]);
  });

  it("records and releases a run the assessment does not continue", async () => {
    const { shell, runner } = setup();
    shell.otherwise(null).on("assess_run", assessment()).on("chain_state", state());
    runner.start(task(), ada);
    await stream(await chatAt(shell, 0), { event: "error", data: { message: "the model stopped" } });
    expect(shell.callsOf("assess_run")[0].args.outcome).toMatchObject({ error: "the model stopped" });
    expect(order(shell, "chain_record", "chain_release", "wake_gate")).toEqual(["chain_record", "chain_release"]);
  });
});

describe("the founder's hand", () => {
  it("stops a run: cancel, the text so far stored as stopped, later tokens dropped, nothing continued", async () => {
    const { shell, runner, runs } = setup();
    shell.otherwise(null).on("assess_run", assessment({ autoContinues: true })).on("chain_state", state());
    runner.start(task(), ada);
    const call = await chatAt(shell, 0);
    call.send("onEvent", token("Half a note"));
    await settle();
    expect(runner.live.get("t1")?.text).toBe("Half a note");
    runner.stop("t1");
    await settle();
    call.send("onEvent", token(" and more"));
    call.err("cancelled");
    await settle();
    expect(shell.callsOf("cancel_run")[0].args).toEqual({ runId: call.args.runId });
    expect(runs.map(([, r]) => [r.status, r.output])).toEqual([["stopped", "Half a note"]]);
    expect(order(shell, "chain_record", "chain_release", "wake_gate")).toEqual(["chain_record", "chain_release"]);
    expect(shell.callsOf("chat")).toHaveLength(1);
    expect(runner.live.has("t1")).toBe(false);
  });

  it("a founder start on a waiting task clears the hold and the chain before the new context", async () => {
    const { shell, runner } = setup();
    shell.otherwise(null).on("assess_run", assessment({ autoContinues: true })).on("chain_state", state())
      .on("wake_gate", { run: false, because: "later", retryInMs: 60_000 });
    const clears: Call[] = [];
    shell.on("chain_clear", (c: Call) => clears.push(c));
    runner.start(task(), ada);
    await settle();
    clears[0].ok(null);
    await stream(await chatAt(shell, 0), done);
    expect(runner.holds.get("t1")?.because).toBe("later");

    const remembered = shell.callsOf("chain_remember").length;
    runner.start(task(), ada);
    expect(runner.holds.has("t1")).toBe(false);
    await settle();
    expect(clears).toHaveLength(2);
    expect(shell.callsOf("chain_remember")).toHaveLength(remembered);
    clears[1].ok(null);
    await settle();
    expect(shell.callsOf("chain_remember")).toHaveLength(remembered + 1);
  });

  it("an answer opens the new run with the founder's message", async () => {
    const { shell, runner, runs } = setup();
    shell.otherwise(null).on("assess_run", assessment());
    const stored = { output: "Which clinic?", thread: [], assessment: assessment({ baton: { did: "asked", found: "",
      blocked: "which clinic", nextAction: "wait" } }) };
    runner.answer(task({ run: stored }), ada, "Northside.");
    const call = await chatAt(shell, 0);
    expect(prompt(call)).toContain("WHY THIS RUN: You asked the founder a question and they answered it below.");
    expect(prompt(call)).toContain('- The founder wrote: "Northside."');
    expect(prompt(call)).toContain("BLOCKED ON: which clinic");
    expect(runner.live.get("t1")?.opening).toEqual([{ role: "user", text: "Northside." }]);
    await stream(call, done);
    expect(runs[0][1].thread).toEqual([{ role: "user", text: "Northside." }]);
  });

  it("answers a question about the stored run, without the hand-over, and marks a failed answer", async () => {
    const { shell, runner, probes } = setup();
    shell.otherwise(null);
    const stored = { output: "Output.", thread: [{ role: "user", text: "earlier" },
      { role: "assistant", text: "broken", error: true }], assessment: assessment({ work: "The work." }) };
    runner.ask(task({ run: stored }), ada, "Why Sam?");
    const call = await chatAt(shell, 0);
    expect((call.args.messages as unknown[]).slice(1)).toEqual([
      { role: "user", content: "TASK: Draft the note" }, { role: "assistant", content: "The work." },
      { role: "user", content: "earlier" }, { role: "user", content: "Why Sam?" },
    ]);
    await stream(call, token("Because he asked.\n## What I did\nread\nTASK: DONE"), done);
    expect(probes[0][1]).toMatchObject([{ role: "user", text: "Why Sam?" },
      { role: "assistant", text: "Because he asked.", model: "Sonnet · Claude", error: false }]);
    expect(shell.callsOf("assess_run")).toEqual([]);

    runner.ask(task({ run: stored }), ada, "Again?");
    await stream(await chatAt(shell, 1), { event: "error", data: { message: "offline" } });
    expect(probes[1][1][1]).toMatchObject({ text: "offline", error: true });
  });
});

describe("wakes", () => {
  const context = { taskId: "t1", agentId: "a1", model: "claude-sonnet-4", title: "Draft the note",
    description: null, deadline: null, baton: '{"did":"d","found":"f","nextAction":"carry on"}' };

  it("resume the first wake from the stored context, a later one from the last assessment", async () => {
    const { shell, runner } = setup({ onResume: (c) => resume(c, [], [ada], true) });
    shell.otherwise(null).on("chain_context", context).on("assess_run", assessment({ autoContinues: true,
      baton: { did: "x", found: "y", nextAction: "next step" } })).on("chain_state", state())
      .on("wake_gate", { run: false, because: "later", retryInMs: 1000 });
    await runner.attach();
    await runner.attach();
    expect(shell.subscribed("ovel://chain-due")).toBe(1);
    shell.emit("ovel://chain-due", "t1");
    const first = await chatAt(shell, 0);
    expect(prompt(first)).toContain("WHY THIS RUN: Resumed after a pause; the last run did not finish.");
    expect(prompt(first)).toContain("CHANGED SINCE THE LAST RUN:\nNothing has changed.");
    expect(prompt(first)).toContain("NEXT ACTION: carry on");
    await stream(first, done);
    expect(runner.holds.get("t1")?.because).toBe("later");

    shell.emit("ovel://chain-due", "t1");
    const second = await chatAt(shell, 1);
    expect(shell.callsOf("chain_context")).toHaveLength(1);
    expect(prompt(second)).toContain("Resumed after a pause; the last run wrote the note.");
    expect(prompt(second)).toContain("NEXT ACTION: next step");
    expect(runner.holds.has("t1")).toBe(false);
  });

  it("only release the lease of a task that is stopped, gone or not resumable", async () => {
    const cases: Array<[string, TaskRecord[], Agent[], string, boolean, string[]]> = [
      ["gone: done", [task({ state: "done" })], [ada], "claude-sonnet-4", true, ["chain_clear", "chain_release"]],
      ["gone: back with the founder", [task({ assignee: { kind: "me" } })], [ada], "m", true,
        ["chain_clear", "chain_release"]],
      ["an unknown agent", [], [], "m", true, ["chain_release"]],
      ["no model", [], [ada], "", true, ["chain_release"]],
      ["the list not read yet", [task()], [ada], "m", false, ["chain_release"]],
    ];
    for (const [name, tasks, agents, model, read, want] of cases) {
      const { shell, runner } = setup({ onResume: (c) => resume(c, tasks, agents, read) });
      shell.otherwise(null).on("chain_context", { ...context, model });
      await runner.wake("t1");
      await settle();
      expect(order(shell, "chain_clear", "chain_release", "chat"), name).toEqual(want);
    }
    const stopped = setup();
    stopped.shell.otherwise(null);
    stopped.runner.stop("t1");
    await stopped.runner.wake("t1");
    expect(order(stopped.shell, "chain_context", "chain_release", "chat")).toEqual(["chain_release"]);
  });

  it("send nothing when a wait runs out, and follow callbacks the frame replaced", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const flush = () => vi.advanceTimersByTimeAsync(0);
    const { shell, runner, runs } = setup();
    shell.otherwise(null).on("assess_run", assessment({ autoContinues: true })).on("chain_state", state())
      .on("wake_gate", { run: false, because: "later", retryInMs: 5000 });
    runner.start(task(), ada);
    await flush();
    const call = await chatAt(shell, 0, flush);
    call.send("onEvent", done);
    call.ok(null);
    for (let i = 0; i < 5; i++) await flush();
    const sent = shell.calls.length;
    let told = 0;
    runner.subscribe("t1", () => told++);
    await vi.advanceTimersByTimeAsync(6000);
    expect(shell.calls.length).toBe(sent);
    expect(told).toBe(1);

    const later: string[] = [];
    runner.update({ onRun: (id) => later.push(id), onProbe: () => {}, onResume: () => null, workspace: null,
      claudeModel: null, plan: () => PLANS.claude });
    runner.start(task({ id: "t2" }), ada);
    await flush();
    const next = await chatAt(shell, 1, flush);
    expect(next.args.workspace).toBeNull();
    next.send("onEvent", done);
    next.ok(null);
    for (let i = 0; i < 5; i++) await flush();
    expect(later).toEqual(["t2"]);
    expect(runs).toHaveLength(1);
  });
});
