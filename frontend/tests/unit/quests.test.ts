// The Quests page's pure rules. Run with LANG=en_GB and TZ=Europe/London.
import { describe, expect, it } from "vitest";
import {
  budgetValid,
  duration,
  finishedWhen,
  nextRunText,
  outputButton,
  outputName,
  readOutputs,
  readQuests,
  readRuns,
  rowLine,
  startArgs,
  statusLabel,
  usedFact,
  useLine,
  type Quest,
} from "../../src/views/quests/quests";

const now = new Date("2026-03-14T09:00:00Z");

describe("quest records", () => {
  const [q] = readQuests([{ id: "q1", goal: "Find funds", status: "sideways", live: "true", runs: "3", budgetMs: Infinity, baton: "notes" }]);
  it.each([
    ["an unknown status reads as paused", q.status, "paused"],
    ["live only when exactly true", q.live, false],
    ["a title falls back to the goal", q.title, "Find funds"],
    ["a number of the wrong type is 0", q.runs, 0],
    ["a budget that is not finite is none", q.budgetMs, null],
    ["a baton that is not an object is none", q.baton, null],
  ])("%s", (_name, got, want) => expect(got).toBe(want));

  it("drops records without an id and names an untitled quest", () => {
    const list = readQuests([{ goal: "x" }, { id: "" }, null, { id: "q2", live: true, baton: { nextAction: "Draft", composed: 1 } }, { id: "q3", baton: { composed: true } }]);
    expect(list.map((x) => x.id)).toEqual(["q2", "q3"]);
    expect(list[0]).toMatchObject({ title: "Untitled quest", live: true, baton: { nextAction: "Draft", did: "", blocked: null, composed: false } });
    expect(list[1].baton?.composed).toBe(true);
    expect(readQuests({ id: "q1" })).toEqual([]);
  });

  it("reads runs: one without n dropped, an unknown outcome failed", () => {
    const runs = readRuns([{ startedAt: "a" }, { n: "2" }, { n: 3, outcome: "exploded", ms: "x" }, { n: 4, outcome: "continue", excerpt: "ok" }]);
    expect(runs).toEqual([
      { n: 3, startedAt: "", finishedAt: "", ms: 0, outcome: "failed", excerpt: null },
      { n: 4, startedAt: "", finishedAt: "", ms: 0, outcome: "continue", excerpt: "ok" },
    ]);
  });

  it("reads outputs with unknown kinds and actions at their defaults", () => {
    expect(readOutputs([{ rel: "a.md", kind: "poem", action: "burn" }, { kind: "site" }])).toEqual([{ rel: "a.md", kind: "other", action: "open" }]);
  });
});

const quest = (over: Partial<Quest>): Quest => ({ ...readQuests([{ id: "q" }])[0], ...over });

describe("durations and use", () => {
  it.each([
    [45_000, "45 s"],
    [59_400, "59 s"],
    [90_000, "2 min"],
    [59 * 60_000, "59 min"],
    [90 * 60_000, "1 h 30 min"],
    [120 * 60_000, "2 h"],
  ])("%d ms reads %s", (ms, want) => expect(duration(ms)).toBe(want));

  it.each([
    ["with a budget", quest({ runs: 3, maxRuns: 10, spentMs: 90 * 60_000, budgetMs: 120 * 60_000 }), "3 of 10 runs · 1 h 30 min of 2 h"],
    ["without one", quest({ runs: 3, maxRuns: 10, spentMs: 5 * 60_000 }), "3 of 10 runs · 5 min used"],
    ["with failures", quest({ runs: 3, maxRuns: 10, spentMs: 5 * 60_000, failures: 1 }), "3 of 10 runs · 5 min used · 1 failed"],
  ])("%s", (_name, q, want) => expect(usedFact(q)).toBe(want));

  it("keeps the failures out of the row's use", () => {
    expect(useLine(quest({ failures: 2 }))).toBe("0 of 0 runs · 0 s used");
  });
});

describe("labels and lines", () => {
  it.each([
    ["a running quest before its first run", quest({ status: "running" }), "Starting."],
    ["a running quest's next action", quest({ status: "running", runs: 2, reason: "ignored", baton: { did: "", found: "", nextAction: "Draft", blocked: null, composed: false } }), "Draft"],
    ["a stuck quest's reason", quest({ status: "stuck", reason: "Needs a login", baton: { did: "", found: "", nextAction: "Draft", blocked: null, composed: false } }), "Needs a login"],
    ["a paused quest's next action", quest({ baton: { did: "", found: "", nextAction: "Draft", blocked: null, composed: false } }), "Draft"],
    ["nothing to say", quest({ status: "done" }), ""],
  ])("%s", (_name, q, want) => expect(rowLine(q)).toBe(want));

  it("shows a live quest as working now", () => {
    expect(statusLabel({ status: "paused", live: true })).toBe("Working now");
    expect(statusLabel({ status: "stuck", live: false })).toBe("Needs you");
  });

  it.each([
    ["2026-03-16T14:05:00Z", "Mon 16 Mar, 14:05"],
    ["2027-01-04T08:00:00Z", "Mon 4 Jan 2027, 08:00"],
    ["soon", null],
  ])("next run %s", (at, want) => expect(nextRunText(at, now)).toBe(want));

  it.each([
    ["2026-03-14T08:59:00Z", "just now"],
    ["2026-03-14T08:55:00Z", "5 minutes ago"],
    ["2026-03-14T07:50:00Z", "an hour ago"],
    ["2026-03-14T04:00:00Z", "5 hours ago"],
    ["2026-03-02T10:00:00Z", "on 2 Mar"],
    ["2025-12-02T10:00:00Z", "on 2 Dec 2025"],
    ["", "at an unknown time"],
  ])("a run finished at %s: %s", (at, want) => expect(finishedWhen(at, now)).toBe(want));
});

describe("outputs", () => {
  it.each([
    ["site/index.html", "site", "site", ""],
    ["work/site/INDEX.HTML", "site", "site", "work"],
    ["reports/q3/summary.md", "document", "summary.md", "reports/q3"],
    ["index.html", "site", "index.html", ""],
    ["notes/index.html", "code", "index.html", "notes"],
  ] as const)("%s (%s) is named %s in %s", (rel, kind, name, folder) => {
    expect(outputName({ rel, kind })).toEqual({ name, folder });
  });

  it.each([
    ["site", "reveal", "Show in folder"],
    ["code", "edit", "Open in editor"],
    ["site", "open", "Preview"],
    ["deck", "open", "Open"],
  ] as const)("a %s to %s shows %s", (kind, action, want) => expect(outputButton({ kind, action })).toBe(want));
});

describe("starting", () => {
  it.each([
    ["", true],
    [" 30 ", true],
    ["1.5", false],
    ["0", false],
    ["-3", false],
    ["1e2", false],
  ])("budget %j valid: %s", (b, want) => expect(budgetValid(b)).toBe(want));

  it("sends trimmed texts, nulls for empties, and the attached folder", () => {
    expect(startArgs({ goal: "  Find funds ", doneWhen: "  ", budget: "" }, "org-1", null)).toEqual({
      account: "org-1",
      goal: "Find funds",
      doneWhen: null,
      budgetMinutes: null,
      maxRuns: null,
      workspace: null,
    });
    expect(startArgs({ goal: "g", doneWhen: " five drafts ", budget: "90" }, "a", "/home/ada/Work")).toMatchObject({
      doneWhen: "five drafts",
      budgetMinutes: 90,
      workspace: "/home/ada/Work",
    });
  });
});
