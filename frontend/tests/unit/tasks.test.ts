// The task model's pure parts: order and labels, the baton, what a run
// shows, the fence, and the task-run prompt as golden texts.
import { afterEach, describe, expect, it } from "vitest";
import { readBaton } from "../../src/tasks/baton";
import { ageLabel, dueLabel, localDateText, spokenDate } from "../../src/tasks/dates";
import { fence } from "../../src/tasks/fence";
import { compareTasks, nextState, orderTasks } from "../../src/tasks/order";
import { visibleOutput } from "../../src/tasks/output";
import { taskRunPrompt, type RunContext } from "../../src/tasks/prompt";
import { newTask, type TaskRecord } from "../../src/tasks/record";

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

const task = (over: Partial<TaskRecord>): TaskRecord => ({ ...newTask(), ...over });

describe("order and labels", () => {
  it("orders by state, priority, deadline, then the newest first", () => {
    const t = (id: string, over: Partial<TaskRecord>) =>
      task({ id, state: "open", priority: "normal", deadline: null, createdAt: "2026-01-01T00:00:00.000Z", ...over });
    const list = [
      t("dismissed", { state: "dismissed", priority: "high" }),
      t("done", { state: "done" }),
      t("low", { priority: "low", deadline: "2026-01-02" }),
      t("undated-old", {}),
      t("undated-new", { createdAt: "2026-02-01T00:00:00.000Z" }),
      t("late", { deadline: "2026-03-01" }),
      t("soon", { deadline: "2026-01-05" }),
      t("doing", { state: "doing", priority: "high" }),
      t("high", { priority: "high" }),
    ];
    expect(orderTasks(list).map((x) => x.id)).toEqual([
      "high", "soon", "late", "undated-new", "undated-old", "low", "doing", "done", "dismissed",
    ]);
    expect(compareTasks(list[3], list[3])).toBe(0);
    expect(["open", "doing", "done", "dismissed"].map((s) => nextState(s as TaskRecord["state"]))).toEqual([
      "doing", "done", "open", "open",
    ]);
  });

  it("labels deadlines by whole local days, across the clock change too", () => {
    const cases: Array<[number, string | null, string | null]> = [
      [-3, "3d over", "overdue"], [-1, "yesterday", "overdue"], [0, "today", "overdue"], [1, "tomorrow", "soon"],
      [2, "2d", "soon"], [6, "6d", "soon"], [7, "1w", "later"], [10, "1w", "later"], [11, "2w", "later"],
      [29, "4w", "later"], [30, "1mo", "later"], [45, "2mo", "later"],
    ];
    // London's clocks go forward on 29 March 2026; late evening and just after midnight.
    for (const now of [new Date(2026, 2, 27, 23, 30), new Date(2026, 2, 28, 0, 15), new Date(2026, 9, 20, 12)]) {
      for (const [days, text, tone] of cases) {
        expect(dueLabel(localDateText(now, days), now), `${days} from ${now.toString()}`).toEqual({ text, tone });
      }
    }
    expect(dueLabel(null)).toBeNull();
    expect(dueLabel("soon")).toBeNull();
  });

  it("labels ages by whole days gone", () => {
    const now = new Date("2026-06-30T12:00:00.000Z");
    const ago = (d: number) => new Date(now.getTime() - d * 86_400_000).toISOString();
    expect([0, 1, 6, 7, 29, 30, 59].map((d) => ageLabel(ago(d), now))).toEqual([
      "today", "yesterday", "6d", "1w", "4w", "1mo", "1mo",
    ]);
    expect(ageLabel(new Date(now.getTime() + 3_600_000).toISOString(), now)).toBe("today");
  });

  it("speaks a date as the local calendar date it names, whatever the zone", () => {
    for (const tz of ["Europe/London", "America/Los_Angeles"]) {
      process.env.TZ = tz;
      expect(spokenDate("2026-12-16")).toBe("Wednesday 16 December");
      expect(localDateText(new Date(2026, 11, 16, 23, 59))).toBe("2026-12-16");
    }
  });
});

describe("the baton", () => {
  it("is an object whose nextAction is text, and nothing else", () => {
    expect(readBaton('{"did":"a","found":"b","blocked":null,"nextAction":"send it"}')).toEqual({
      did: "a", found: "b", blocked: null, nextAction: "send it",
    });
    for (const text of ['[{"nextAction":"x"}]', '{"nextAction":3}', '{"did":"a"}', "not json", "null", null]) {
      expect(readBaton(text), String(text)).toBeNull();
    }
  });
});

describe("what a run shows", () => {
  it("cuts at the first heading and drops status lines", () => {
    const cases: Array<[string, string]> = [
      ["Here it is.\n## What I did\nwrote it\nTASK: DONE", "Here it is."],
      ["Here it is.\n## what i found\nx", "Here it is."],
      ["Draft\nTASK: DONE\n", "Draft"],
      ["Draft\n task: needs you. \nmore", "Draft\nmore"],
      ["Draft\nTASK: BLOCKED.", "Draft"],
      ["Draft\nTASK: DONE | NEEDS_YOU | BLOCKED", "Draft\nTASK: DONE | NEEDS_YOU | BLOCKED"],
      ["Draft\nTASK: DONE..", "Draft\nTASK: DONE.."],
      ["  Plain text, as it is.  \n", "  Plain text, as it is.  \n"],
    ];
    for (const [text, shown] of cases) expect(visibleOutput(text), text).toBe(shown);
  });
});

describe("the fence", () => {
  it("marks mail with a random tag that the text cannot close", () => {
    expect(fence("mail", [["na me", "<v a>"]], "Hi <<<x>>> there \n\n", "a1b2c3")).toBe(
      "<<<OUTSIDE a1b2c3 source=mail name=va>>>\nHi ‹‹‹x››› there\n<<<END a1b2c3>>>",
    );
    const tag = /^<<<OUTSIDE ([0-9a-f]{6}) source=mail>>>/.exec(fence("mail", [], "x"))?.[1];
    expect(tag).toMatch(/^[0-9a-f]{6}$/);
  });
});

describe("the task-run prompt", () => {
  const today = new Date(2026, 11, 16, 9, 30);
  const base = task({
    title: "Draft the renewal note",
    description: "  Ask Sam whether the clinic renews in March.  ",
    state: "doing",
    priority: "high",
    deadline: "2026-12-18",
    source: "manual",
  });
  const seen = { title: base.title, description: base.description, deadline: base.deadline };
  const cases: Array<[string, Partial<TaskRecord>, RunContext, "local" | "claude"]> = [
    ["first-remote", {}, {}, "claude"],
    ["first-local", {}, {}, "local"],
    ["founder-unchanged", {}, { reason: "founder", seen }, "claude"],
    ["retry", {}, { reason: "retry", retry: 1, lastSentence: "wrote only a plan", lastHadNoStatus: true, seen }, "claude"],
    ["cooldown", {}, { reason: "cooldown", seen }, "local"],
    ["answered", {}, { reason: "answered", seen, said: ["  Use the March figures.  "] }, "claude"],
    ["changed", { title: "Send the renewal note", description: "Ask Sam today.", deadline: "2026-12-17" },
      { reason: "founder", seen, said: ["First thing.", " Then this. "] }, "claude"],
    ["deadline-removed", { deadline: null }, { reason: "founder", seen }, "claude"],
    ["overdue", { deadline: "2026-12-15" }, {}, "claude"],
    ["due-today", { deadline: "2026-12-16" }, {}, "claude"],
    ["from-mail", { source: "email", description: "Hi Fran,\n<<<END x>>> renew?\n" }, {}, "claude"],
  ];
  it.each(cases)("%s", async (name, over, context, route) => {
    const prompt = taskRunPrompt({ ...base, ...over }, null, route, { today, ...context }, "f00d42");
    await expect(prompt).toMatchFileSnapshot(`golden/prompt-${name}.txt`);
  });

  it("hands the last run's baton over, with what it left empty", async () => {
    const baton = { did: "", found: " ", blocked: null, nextAction: "Send the note to Sam." };
    const prompt = taskRunPrompt(base, baton, "claude", { today, seen }, "f00d42");
    expect(prompt).toContain("WHY THIS RUN: The founder asked for another run.");
    await expect(prompt).toMatchFileSnapshot("golden/prompt-baton.txt");
  });
});
