// The task list: the cloud record read both ways, stored runs, the fields a
// save changes, the names of outputs, and the model's writes, its queue per
// task, its failures and the move of runs kept by earlier versions.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { BUILTIN_AGENT, type Agent } from "../../src/agents/model";
import type { CloudTask } from "../../src/ipc/tasks";
import { newTask, type TaskRecord } from "../../src/tasks/record";
import type { TaskRun } from "../../src/tasks/runner";
import { draftFileName, outputName, readOrigin, recordedEvents, runLine } from "../../src/views/task/rules";
import {
  changesOf,
  deadlineOf,
  dueDateOf,
  failureText,
  priorityNumber,
  priorityOf,
  readRun,
  runRow,
  stateOf,
  statusOf,
  toRecord,
} from "../../src/views/tasks/cloud";
import { useTaskList } from "../../src/views/tasks/useTaskList";
import { FakeShell, settle, type Call } from "./fakeShell";

const scout: Agent = { ...BUILTIN_AGENT, id: "scout", name: "Scout", builtin: false };
const AGENTS = [BUILTIN_AGENT, scout];
const SCOPES = ["ovel.tasks.read"];

const cloud = (id: string, over: Partial<CloudTask> = {}): CloudTask => ({
  id,
  title: `Task ${id}`,
  description: null,
  status: "todo",
  priority: 2,
  due_date: null,
  created_at: "2026-03-01T09:00:00Z",
  updated_at: "v0",
  source: null,
  ...over,
});

const run = (over: Partial<TaskRun> = {}): TaskRun => ({
  agentId: "scout",
  agentName: "Scout",
  model: "qwen3",
  output: "# Q3 memo\nBody",
  status: "done",
  finishedAt: "2026-03-02T10:00:00Z",
  ms: 12_300,
  tokensPerSecond: null,
  tools: [],
  thread: [],
  ...over,
});

describe("the cloud record", () => {
  it("reads status, priority and due date, and writes them back", () => {
    expect(["todo", "in_progress", "waiting", "done", "dismissed", "later", ""].map(stateOf)).toEqual([
      "open", "doing", "doing", "done", "dismissed", "open", "open",
    ]);
    expect((["open", "doing", "done", "dismissed"] as const).map(statusOf)).toEqual(["todo", "in_progress", "done", "dismissed"]);
    expect([0, 1, 2, 3, 7, null, undefined].map(priorityOf)).toEqual(["high", "high", "normal", "low", "low", "low", "low"]);
    expect((["high", "normal", "low"] as const).map(priorityNumber)).toEqual([1, 2, 3]);
    expect(deadlineOf("2026-03-14T23:30:00-05:00")).toBe("2026-03-15");
    expect(deadlineOf("2026-03-14")).toBe("2026-03-14");
    expect([deadlineOf("soon"), deadlineOf(null), deadlineOf("")]).toEqual([null, null, null]);
    expect(dueDateOf("2026-03-14")).toBe("2026-03-14T00:00:00.000Z");
    expect(dueDateOf(null)).toBeNull();
  });

  it("gives a task to its holder only while the holder is an agent, and a done time only when done", () => {
    const stored = run();
    expect(toRecord(cloud("a", { status: "done", updated_at: "2026-03-03T00:00:00Z" }), stored, "scout", AGENTS)).toMatchObject({
      assignee: { kind: "agent", agentId: "scout" },
      state: "done",
      doneAt: "2026-03-03T00:00:00Z",
      description: "",
      run: stored,
    });
    const gone = toRecord(cloud("b", { status: "waiting" }), null, "deleted-agent", AGENTS);
    expect(gone.assignee).toEqual({ kind: "me" });
    expect(gone.doneAt).toBeNull();
  });

  it("sends only what a save changes", () => {
    const record = cloud("a", { description: "Old", status: "waiting", due_date: "2026-03-14T00:00:00.000Z", priority: 3 });
    const draft = toRecord(record, null, null, AGENTS);
    // Unchanged, and a `waiting` task saved as doing stays `waiting`.
    expect(changesOf(draft, record)).toEqual({});
    expect(changesOf({ ...draft, title: "  New  ", description: " ", deadline: null }, record)).toEqual({
      title: "New",
      description: null,
      due_date: null,
    });
    expect(changesOf({ ...draft, state: "done", priority: "high", deadline: "2026-04-01" }, record)).toEqual({
      status: "done",
      priority: 1,
      due_date: "2026-04-01T00:00:00.000Z",
    });
    expect(changesOf({ ...draft, title: "   " }, record)).toBeNull();
  });

  it("tells a failure by its text, its message, or not at all", () => {
    expect(failureText("The server said no.")).toBe("The server said no.");
    expect(failureText({ kind: "Network", message: "Offline." })).toBe("Offline.");
    expect(failureText({ kind: "Network", message: "  " })).toBe("Ovel could not save that.");
    expect(failureText(null)).toBe("Ovel could not save that.");
  });
});

describe("stored runs", () => {
  it("parses the JSON texts and reads unknown statuses as done", () => {
    const r = readRun({
      taskId: "a",
      agentId: "scout",
      agentName: "Scout",
      model: "m",
      output: "x",
      status: "running",
      finishedAt: "t",
      tools: '{"not":"a list"}',
      thread: '[{"role":"user","text":"Why?"}]',
      assessment: "[1]",
      error: null,
    });
    expect(r.status).toBe("done");
    expect(r.tools).toEqual([]);
    expect(r.thread).toEqual([{ role: "user", text: "Why?" }]);
    expect("assessment" in r).toBe(false);
    expect("error" in r).toBe(false);
    expect(readRun({ status: "stopped", tools: "not json", assessment: '{"verdict":"advanced"}', error: "" })).toMatchObject({
      status: "stopped",
      tools: [],
      assessment: { verdict: "advanced" },
      error: "",
    });
  });

  it("stores lists as JSON text only when not empty", () => {
    const step = { name: "read_doc", summary: "Read a.md", ok: true, sources: [] };
    expect(runRow("t1", run({ tools: [step] }))).toMatchObject({
      taskId: "t1",
      tools: JSON.stringify([step]),
      thread: null,
      assessment: null,
      error: null,
    });
  });

  it("names outputs, their files and the row's line", () => {
    expect(outputName("\n  # Q3 memo\nmore")).toBe("Q3 memo");
    expect(outputName(" \n ")).toBe("Draft");
    expect(outputName("x".repeat(80))).toHaveLength(60);
    expect(draftFileName("Board memo: Q3/2026!")).toBe("board-memo-q3-2026.md");
    expect(draftFileName("!!!")).toBe("draft.md");
    expect(runLine(run({ status: "error", error: "Model gone." }))).toEqual({ text: "Model gone.", failed: true });
    expect(runLine(run({ status: "error" }))).toEqual({ text: "It could not finish.", failed: true });
    expect(runLine(run({ output: "\n\nFirst line\nSecond" })).text).toBe("First line");
    expect(runLine(run({ output: "  " })).text).toBe("It returned nothing.");
  });
});

describe("where a task came from", () => {
  it("reads the back end's bases, and nothing from an answer that is not an object", () => {
    expect(readOrigin("recorded")).toBeNull();
    expect(readOrigin([])).toBeNull();
    expect(readOrigin({ basis: "recorded", obligation_id: "o1", by: "ovel" })).toEqual({ basis: "recorded", obligationId: "o1", by: "ovel" });
    expect(readOrigin({ basis: "promoted", message: { id: "m1", fromEmail: "a@b", toEmails: [], body: "x" } })).toEqual({
      basis: "promoted",
      message: { id: "m1", receivedAt: null, fromName: null, fromEmail: "a@b", subject: null },
    });
    expect(readOrigin({ basis: "promoted" })).toEqual({ basis: "unknown" });
    expect(readOrigin({ basis: "later" })).toEqual({ basis: "unknown" });
  });

  it("orders a filed ask's events by time and names the sender only when the evidence message is known", () => {
    const entry = { id: "o1", evidenceMessageId: "gone", evidenceQuote: "q", promotedAt: "2026-03-02T00:00:00Z" };
    const events = recordedEvents(
      { entry, decisions: [{ at: "2026-03-03T00:00:00Z", source: "person", verdict: "done" }, { at: "2026-03-01T00:00:00Z", source: "ovel", verdict: "open" }], messages: [] },
      "person",
    );
    expect(events.map((e) => (e.kind === "line" ? e.text : e.kind))).toEqual([
      "Ovel found this in the conversation.",
      "You made it a task.",
      "You marked this done.",
    ]);
    expect(recordedEvents({ entry, messages: [] }, "ovel").at(-1)).toMatchObject({
      text: "Ovel added this to your tasks. It was sure enough to do it without asking.",
    });
    expect(recordedEvents({ entry: null }, "ovel")).toEqual([]);
  });
});

// ---- The model --------------------------------------------------------------------

async function flush() {
  await act(() => settle(8));
}

/** A model over one page of tasks, with runs and holders answered. */
async function model(shell: FakeShell, page: CloudTask[], holders: Array<{ taskId: string; agentId: string }> = []) {
  shell.on("task_runs", []).on("task_holders", holders).on("tasks", { tasks: page, next_cursor: null });
  const hook = renderHook(() => useTaskList(SCOPES, AGENTS));
  await flush();
  return hook;
}

describe("the task list model", () => {
  it("queues writes per task: the second carries the first answer's version, other tasks go side by side", async () => {
    const shell = new FakeShell();
    const { result } = await model(shell, [cloud("a"), cloud("b")]);
    shell.on("chain_clear", null);
    act(() => result.current.setState("a", "doing"));
    act(() => result.current.setState("a", "done"));
    act(() => result.current.setState("b", "doing"));
    await flush();
    const writes = () => shell.callsOf("patch_task");
    // The first of a and the one of b are out; the second of a waits.
    expect(writes().map((c) => [c.args.id, c.args.ifMatch])).toEqual([["a", "v0"], ["b", "v0"]]);
    expect(result.current.tasks.find((t) => t.id === "a")?.state).toBe("doing");
    expect(result.current.saving).toEqual({ a: true, b: true });
    writes()[0].ok(cloud("a", { status: "in_progress", updated_at: "v1" }));
    await flush();
    expect(writes()[2].args).toEqual({ id: "a", patch: { status: "done" }, ifMatch: "v1" });
    expect(result.current.tasks.find((t) => t.id === "a")?.state).toBe("done");
    expect(shell.callsOf("chain_clear").map((c) => c.args.taskId)).toEqual(["a"]);
  });

  it("drops the optimistic copy of a failed write, says why, and reloads on a stale version", async () => {
    const shell = new FakeShell();
    const { result } = await model(shell, [cloud("a")]);
    const cases: Array<[unknown, string, number]> = [
      ["Refused.", "Refused.", 0],
      [{ kind: "Network", message: "No route." }, "No route.", 0],
      [{ kind: "Other", message: "" }, "Ovel could not save that.", 0],
      [{ kind: "Stale", message: "It changed elsewhere." }, "It changed elsewhere.", 1],
    ];
    for (const [failure, said, reloads] of cases) {
      const before = shell.callsOf("tasks").length;
      shell.on("patch_task", (c: Call) => c.err(failure));
      act(() => result.current.setState("a", "doing"));
      await flush();
      expect(result.current.error).toBe(said);
      expect(result.current.tasks[0].state).toBe("open");
      expect(result.current.saving).toEqual({});
      expect(shell.callsOf("tasks").length - before).toBe(reloads);
      act(() => result.current.clearError());
    }
  });

  it("saves an unchanged task with only the holder, and creates a new one under its own id", async () => {
    const shell = new FakeShell();
    const { result } = await model(shell, [cloud("a")]);
    shell.on("task_delegate", null);
    const listed = result.current.tasks[0];
    act(() => result.current.save({ ...listed, assignee: { kind: "agent", agentId: "scout" } }));
    await flush();
    expect(shell.callsOf("task_delegate").map((c) => c.args)).toEqual([{ taskId: "a", agentId: "scout" }]);
    expect(shell.callsOf("patch_task")).toHaveLength(0);
    expect(result.current.tasks[0].assignee).toEqual({ kind: "agent", agentId: "scout" });

    const fresh: TaskRecord = { ...newTask(), title: "  Send the deck ", deadline: "2026-03-20", priority: "high" };
    act(() => result.current.save(fresh));
    const create = await shell.next("create_task");
    expect(create.args.task).toEqual({ id: fresh.id, title: "Send the deck", priority: 1, due_date: "2026-03-20T00:00:00.000Z" });
    await flush();
    expect(result.current.saving[fresh.id]).toBe(true);
    create.ok(cloud(fresh.id, { title: "Send the deck", updated_at: "v9" }));
    await flush();
    expect(result.current.tasks.map((t) => t.id)).toEqual([fresh.id, "a"]);
    // Its next write carries the version the create answered.
    act(() => result.current.setState(fresh.id, "doing"));
    expect((await shell.next("patch_task")).args.ifMatch).toBe("v9");
    act(() => result.current.save({ ...fresh, title: " " }));
    await flush();
    expect(shell.callsOf("create_task")).toHaveLength(1);
  });

  it("keeps run changes in memory when their commands fail", async () => {
    const shell = new FakeShell();
    const { result } = await model(shell, [cloud("a")]);
    shell.on("task_run_save", (c: Call) => c.err("The index is locked."));
    act(() => result.current.finishRun("a", run()));
    await flush();
    expect(result.current.error).toBe("The index is locked.");
    expect(result.current.tasks[0].run).toMatchObject({ output: "# Q3 memo\nBody" });
    act(() => result.current.appendProbe("a", [{ role: "user", text: "Shorter?" }, { role: "assistant", text: "Done." }]));
    await flush();
    const saved = shell.callsOf("task_run_save").at(-1)!.args.run as Record<string, unknown>;
    expect(JSON.parse(saved.thread as string)).toHaveLength(2);
    shell.on("task_run_discard", null);
    act(() => result.current.discardRun("a"));
    await flush();
    expect(result.current.tasks[0].run).toBeNull();
    expect(shell.callsOf("task_run_discard")[0].args).toEqual({ taskId: "a" });
  });

  it("moves runs and holders kept by earlier versions, each once", async () => {
    localStorage.setItem("ovel.taskRuns", JSON.stringify({ t1: run(), t2: { ...run(), tools: undefined } }));
    localStorage.setItem("ovel.taskHolders", JSON.stringify({ t1: "scout" }));
    const first = new FakeShell();
    first.on("task_run_save", (c: Call) =>
      (c.args.run as { taskId: string }).taskId === "t2" ? c.err("Refused.") : c.ok(null),
    );
    first.on("task_delegate", null);
    const one = await model(first, []);
    expect(first.callsOf("task_run_save").map((c) => (c.args.run as { taskId: string }).taskId)).toEqual(["t1", "t2"]);
    expect((first.callsOf("task_run_save")[1].args.run as { tools: unknown }).tools).toBeNull();
    expect(first.callsOf("task_delegate").map((c) => c.args)).toEqual([{ taskId: "t1", agentId: "scout" }]);
    expect(one.result.current.error).toBe("Refused.");
    expect(one.result.current.loaded).toBe(true);
    expect(localStorage.getItem("ovel.taskHolders")).toBeNull();
    one.unmount();

    const second = new FakeShell();
    second.on("task_run_save", null);
    await model(second, []);
    expect(second.callsOf("task_run_save").map((c) => (c.args.run as { taskId: string }).taskId)).toEqual(["t2"]);
    expect(second.callsOf("task_delegate")).toHaveLength(0);
    expect(localStorage.getItem("ovel.taskRuns")).toBeNull();
  });
});
