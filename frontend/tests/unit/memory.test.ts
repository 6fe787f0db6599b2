// The Memory and Questions pages' pure rules. Run with LANG=en_GB and TZ=Europe/London.
import { describe, expect, it } from "vitest";
import {
  conversationCount,
  eraGroups,
  eraRange,
  memoryGroups,
  ruleFailure,
  sourceDates,
  type MemoryEntry,
} from "../../src/views/memory/memory";
import { answerPath, lookupNote } from "../../src/views/questions/questions";
import type { Era } from "../../src/ipc/eras";

const now = new Date(2026, 2, 14, 9, 0);

describe("era ranges", () => {
  const era = (over: Partial<Era>) => ({ status: "historical" as const, startedAt: null, latestAt: null, endedAt: null, ...over });
  it.each([
    ["no dates at all", era({}), "dates unknown"],
    ["no dates, current", era({ status: "current" }), "dates unknown"],
    ["ended without a start", era({ endedAt: "2026-03-03T12:00:00Z" }), "start unknown – 3 Mar"],
    ["ended", era({ startedAt: "2025-11-20T10:00:00Z", endedAt: "2026-03-03T12:00:00Z" }), "20 Nov 2025 – 3 Mar"],
    ["current", era({ status: "current", startedAt: "2026-02-01T10:00:00Z", latestAt: "2026-03-10T10:00:00Z" }), "since 1 Feb"],
    ["current without a start", era({ status: "current", latestAt: "2026-03-10T10:00:00Z" }), "dates unknown"],
    ["past", era({ startedAt: "2026-01-05T10:00:00Z", latestAt: "2026-02-10T10:00:00Z" }), "5 Jan – 10 Feb"],
    ["past, other years", era({ startedAt: "2024-12-30T10:00:00Z", latestAt: "2025-01-02T10:00:00Z" }), "30 Dec 2024 – 2 Jan 2025"],
    ["unreadable dates count as missing", era({ startedAt: "soon", latestAt: "" }), "dates unknown"],
  ])("%s", (_name, e, want) => {
    expect(eraRange(e, now)).toBe(want);
  });

  it.each([
    [null, null, "date unknown"],
    ["2026-03-02T08:00:00Z", "2026-03-02T19:00:00Z", "2 Mar"],
    ["2026-03-02T08:00:00Z", null, "2 Mar"],
    ["2026-02-27T08:00:00Z", "2026-03-02T19:00:00Z", "27 Feb – 2 Mar"],
  ])("a source from %s to %s reads %s", (firstMessageAt, lastMessageAt, want) => {
    expect(sourceDates({ firstMessageAt, lastMessageAt }, now)).toBe(want);
  });

  it("counts conversations in words", () => {
    expect([0, 1, 2].map(conversationCount)).toEqual(["0 conversations", "1 conversation", "2 conversations"]);
  });
});

describe("groups", () => {
  it("shows the four namespaces in their order, each only with entries, and no other", () => {
    const e = (id: string, namespace: string): MemoryEntry => ({ id, namespace, path: id, summary: id, updatedAt: "" });
    const groups = memoryGroups([e("1", "preferences"), e("2", "projects"), e("3", "you"), e("4", "preferences"), e("5", "people")]);
    expect(groups.map((g) => [g.namespace, g.entries.map((x) => x.id)])).toEqual([
      ["you", ["3"]],
      ["people", ["5"]],
      ["preferences", ["1", "4"]],
    ]);
  });

  it("puts eras under Now, Before and Dates unknown in that order, leaving empty groups out", () => {
    const e = (id: string, status: Era["status"]) => ({ id, status }) as Era;
    expect(eraGroups([e("a", "unknown"), e("b", "current"), e("c", "unknown")]).map((g) => [g.heading, g.eras.map((x) => x.id)])).toEqual([
      ["Now", ["b"]],
      ["Dates unknown", ["a", "c"]],
    ]);
  });

  it("shows a ruling's failure when it is a text, else the fixed sentence", () => {
    expect(ruleFailure("a new name is needed")).toBe("a new name is needed");
    expect(ruleFailure({ kind: "Other" })).toBe("That did not save. Nothing changed.");
    expect(ruleFailure("  ")).toBe("That did not save. Nothing changed.");
  });
});

describe("questions", () => {
  it("files an answer under the subject, else under the answer itself", () => {
    expect(answerPath({ subject: "dana@partner.example" }, " My co-founder ")).toBe("dana@partner.example");
    expect(answerPath({ subject: null }, " My co-founder ")).toBe("My co-founder");
    expect(answerPath({ subject: "  " }, "Dana")).toBe("Dana");
  });

  it.each([
    [{ raised: 1 }, "1 person to ask about."],
    [{ raised: 3 }, "3 people to ask about."],
    [{ raised: 0 }, "No one new — Ovel already knows everyone who keeps coming up."],
    [null, "No one new — Ovel already knows everyone who keeps coming up."],
  ])("a look-up answering %j reads %s", (answer, want) => {
    expect(lookupNote(answer)).toBe(want);
  });
});
