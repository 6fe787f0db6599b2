// The People page's pure rules: the contact as the page reads it, rings and
// radii, links, ages and the index's order.
import { describe, expect, it } from "vitest";
import {
  age,
  bandCounts,
  companyLinks,
  dotRadius,
  drawnLinks,
  drift,
  indexCount,
  indexGroups,
  initials,
  isQuiet,
  nodeLabel,
  shownContacts,
  surnameFirst,
  targetRadius,
  toContact,
  type Contact,
} from "../../src/views/people/people";

const now = new Date("2026-03-14T12:00:00Z");
const daysBefore = (d: number, hours = 0) => new Date(now.getTime() - d * 86_400_000 - hours * 3_600_000).toISOString();

function person(id: string, over: Partial<Contact> = {}): Contact {
  return {
    id,
    name: id,
    role: "",
    company: "",
    strength: "strong",
    kind: "person",
    daysAgo: 0,
    source: "email",
    enrichmentStatus: "none",
    interactions: null,
    note: "",
    ...over,
  };
}

describe("a cloud contact as the page reads it", () => {
  it.each([
    ["the name trimmed", { id: "c1", name: "  Ana Lee ", email: "ana@x.com" }, { name: "Ana Lee" }],
    ["the email without a name", { id: "c1", name: "  ", email: "ana@x.com" }, { name: "ana@x.com" }],
    ["the id without either", { id: "c1" }, { name: "c1" }],
    ["an unknown strength is new", { id: "c", relationship_strength: "close" }, { strength: "new", kind: "person" }],
    ["automated is its own kind", { id: "c", relationship_strength: "automated" }, { strength: "automated", kind: "automated" }],
    ["days from the last touch, rounded down", { id: "c", last_interaction_at: daysBefore(3, 20), created_at: daysBefore(90) }, { daysAgo: 3 }],
    ["else from the creation", { id: "c", created_at: daysBefore(9) }, { daysAgo: 9 }],
    ["never below 0", { id: "c", last_interaction_at: daysBefore(-2) }, { daysAgo: 0 }],
    ["0 without a date that reads", { id: "c", last_interaction_at: "soon" }, { daysAgo: 0 }],
    ["an unknown source is email", { id: "c", source: "fax" }, { source: "email" }],
    ["a known source stays", { id: "c", source: "slack" }, { source: "slack" }],
    ["completed is enriched", { id: "c", enrichment_status: "completed" }, { enrichmentStatus: "enriched" }],
    ["pending stays", { id: "c", enrichment_status: "pending" }, { enrichmentStatus: "pending" }],
    ["anything else is none", { id: "c", enrichment_status: "queued" }, { enrichmentStatus: "none" }],
    ["email_count is the interactions", { id: "c", email_count: 12 }, { interactions: 12 }],
    ["none without it", { id: "c" }, { interactions: null, role: "", company: "" }],
    ["the headline trimmed is the note", { id: "c", headline: " Investor " }, { note: "Investor" }],
  ])("%s", (_what, raw, want) => {
    expect(toContact(raw, now)).toMatchObject(want);
  });
});

describe("quiet, drift and radii", () => {
  it.each([
    ["strong", 13, false],
    ["strong", 14, true],
    ["medium", 20, false],
    ["medium", 21, true],
    ["weak", 59, false],
    ["weak", 60, true],
    ["new", 400, false],
    ["automated", 400, false],
  ] as const)("%s after %i days: quiet %s", (strength, daysAgo, quiet) => {
    expect(isQuiet({ strength, daysAgo })).toBe(quiet);
  });

  it("drifts to the ring's outer edge and no further", () => {
    expect(drift({ strength: "strong", daysAgo: 14 })).toBe(0.5);
    expect(drift({ strength: "strong", daysAgo: 90 })).toBe(1);
    expect(drift({ strength: "new", daysAgo: 90 })).toBe(0);
    expect(targetRadius({ strength: "strong", daysAgo: 28 }, 200)).toBeCloseTo(0.34 * 200);
    expect(targetRadius({ strength: "strong", daysAgo: 0 }, 200)).toBeCloseTo(0.2 * 200);
    expect(targetRadius({ strength: "automated", daysAgo: 5 }, 100)).toBeCloseTo(88);
  });

  it("sizes a dot by how often they have spoken", () => {
    expect(dotRadius({ interactions: null })).toBe(11);
    expect(dotRadius({ interactions: 0 })).toBe(7);
    expect(dotRadius({ interactions: 3 })).toBeCloseTo(7 + 2.2 * 2);
    expect(dotRadius({ interactions: 100_000 })).toBe(18);
  });

  it.each([
    [0, "today"],
    [6, "6d"],
    [7, "1w"],
    [55, "8w"],
    [56, "2mo"],
  ])("an age of %i days reads %s", (days, want) => {
    expect(age(days)).toBe(want);
  });

  it("labels a node with its strength, its silence and its age", () => {
    expect(nodeLabel(person("x", { name: "Ana Lee", daysAgo: 21 }))).toBe("Ana Lee, strong, gone quiet, last touch 3w");
    expect(nodeLabel(person("x", { name: "Bo", strength: "new", daysAgo: 2 }))).toBe("Bo, new, last touch 2d");
    expect([initials("Ana Maria Lee"), initials("plato"), initials("  ")]).toEqual(["AL", "PL", ""]);
  });
});

describe("who shows and who is linked", () => {
  const all = [
    person("a", { name: "Ana Lee", company: "Acme", role: "CTO" }),
    person("b", { name: "Bo Chen", company: "Acme", strength: "weak" }),
    person("bot", { name: "Billing", kind: "automated", strength: "automated", company: "Acme" }),
    person("c", { name: "Cy", company: "Independent", strength: "new" }),
    person("d", { name: "Di", company: "Independent" }),
  ];

  it("leaves automated contacts out unless shown, then band, then search", () => {
    expect(shownContacts(all, { automated: false, band: "all", search: "" }).map((c) => c.id)).toEqual(["a", "b", "c", "d"]);
    expect(shownContacts(all, { automated: true, band: "all", search: "" }).map((c) => c.id)).toContain("bot");
    expect(shownContacts(all, { automated: false, band: "strong", search: " acme " }).map((c) => c.id)).toEqual(["a"]);
    expect(shownContacts(all, { automated: false, band: "all", search: "cto" }).map((c) => c.id)).toEqual(["a"]);
    expect(bandCounts(all, false)).toEqual({ all: 4, strong: 2, medium: 0, weak: 1, new: 1 });
    expect(bandCounts(all, true).all).toBe(5);
  });

  it("links colleagues in list order, never Independent or Stealth, at most 8 a company", () => {
    expect(companyLinks(all)).toEqual([{ source: "a", target: "b" }]);
    const big = Array.from({ length: 12 }, (_, i) => person(`p${i}`, { company: "Big" }));
    const stealth = [person("s1", { company: "Stealth" }), person("s2", { company: "Stealth" })];
    const empty = [person("e1"), person("e2")];
    const links = companyLinks([...big, ...stealth, ...empty]);
    expect(links.filter((l) => l.source.startsWith("p"))).toHaveLength(8);
    expect(links.some((l) => l.source.startsWith("s"))).toBe(false);
    expect(links).toContainEqual({ source: "e1", target: "e2" });
    expect(drawnLinks(links, [big[0], big[1], big[3]])).toEqual([{ source: "p0", target: "p1" }]);
  });
});

describe("the index", () => {
  it("sorts and groups by the last word, surname first, a single word unchanged", () => {
    const groups = indexGroups([
      person("1", { name: "Zoe Adams" }),
      person("2", { name: "plato" }),
      person("3", { name: "Ana Maria Lee" }),
      person("4", { name: "Bo 42" }),
      person("5", { name: "al adams" }),
    ]);
    expect(groups.map((g) => [g.letter, g.contacts.map((c) => surnameFirst(c.name))])).toEqual([
      ["#", ["42, Bo"]],
      ["A", ["Adams, Zoe", "adams, al"]],
      ["L", ["Lee, Ana Maria"]],
      ["P", ["plato"]],
    ]);
  });

  it.each([
    [{ strength: "new" as const, interactions: 4 }, { text: "new", mark: "new" }],
    [{ strength: "strong" as const, interactions: 4, daysAgo: 20 }, { text: "4", mark: "quiet" }],
    [{ strength: "weak" as const, interactions: 4, daysAgo: 80 }, { text: "4", mark: "plain" }],
    [{ strength: "medium" as const, interactions: null }, { text: "", mark: "plain" }],
  ])("counts %j as %j", (over, want) => {
    expect(indexCount(person("x", over))).toEqual(want);
  });
});
