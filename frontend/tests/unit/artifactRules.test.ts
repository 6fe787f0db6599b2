// The Artifacts page's pure rules: order, placement, moves, paths, the board
// reading and the reply as notes.
import { describe, expect, it } from "vitest";
import type { Artifact } from "../../src/frame/artifacts";
import {
  askMessages,
  boardReading,
  canMove,
  contentsOf,
  contentsOrder,
  dropTarget,
  fallbackOpen,
  newItemParent,
  pathOf,
  placeNotes,
  replyItems,
  subtree,
  type BoardShape,
} from "../../src/views/artifacts/rules";

const at = "2026-03-14T09:00:00.000Z";
const item = (id: string, kind: Artifact["kind"], parent: string | null = null, name = id): Artifact => ({
  id,
  kind,
  name,
  parent,
  created: at,
  updated: at,
});

// F holds G (a folder) and d (a doc); G holds b; x is a board at the top.
const LIST = [item("F", "folder"), item("G", "folder", "F"), item("d", "doc", "F"), item("b", "canvas", "G"), item("x", "canvas")];

describe("the contents order", () => {
  it("puts folders first, compares digits by value, and keeps list order for names equal but for case or accents", () => {
    const items = [
      item("1", "canvas", null, "Board 10"),
      item("2", "doc", null, "Board 2"),
      item("3", "folder", null, "zeta"),
      item("4", "canvas", null, "resume"),
      item("5", "canvas", null, "Résumé"),
      item("6", "canvas", null, "RESUME"),
      item("7", "folder", null, "Alpha"),
    ];
    expect(contentsOrder(items).map((a) => a.id)).toEqual(["7", "3", "2", "1", "4", "5", "6"]);
    expect(contentsOf(LIST, "F").map((a) => a.id)).toEqual(["G", "d"]);
  });

  it("puts a new item in the open folder, beside the open item, or at the top level", () => {
    expect(newItemParent(LIST, "G")).toBe("G");
    expect(newItemParent(LIST, "b")).toBe("G");
    expect(newItemParent(LIST, "x")).toBeNull();
    expect(newItemParent(LIST, null)).toBeNull();
    expect(newItemParent(LIST, "gone")).toBeNull();
  });
});

describe("moves", () => {
  it.each([
    ["into itself", "F", "F", false],
    ["into its own subfolder", "F", "G", false],
    ["where it already lies", "d", "F", false],
    ["onto a missing folder", "x", "nowhere", false],
    ["onto a document", "x", "d", false],
    ["a missing item", "gone", "F", false],
    ["a top-level item to the top level", "x", null, false],
    ["a board into another folder", "b", "F", true],
    ["a nested item to the top level", "b", null, true],
    ["a folder beside its parent's", "G", null, true],
  ] as const)("%s: %s into %s → %s", (_what, id, target, ok) => {
    expect(canMove(LIST, id, target)).toBe(ok);
  });

  it("aims a drop on a document's row at the document's folder", () => {
    expect(dropTarget(item("d", "doc", "F"))).toBe("F");
    expect(dropTarget(item("G", "folder", "F"))).toBe("G");
    expect(canMove(LIST, "x", dropTarget(LIST[2]))).toBe(true);
  });

  it("walks a subtree depth first, paths top down, and stops at loops", () => {
    expect(subtree(LIST, "F").map((a) => a.id)).toEqual(["b", "G", "d", "F"]);
    expect(pathOf(LIST, "b").map((a) => a.id)).toEqual(["F", "G", "b"]);
    const loop = [item("p", "folder", "q"), item("q", "folder", "p")];
    expect(pathOf(loop, "p").map((a) => a.id)).toEqual(["q", "p"]);
    expect(subtree(loop, "p").map((a) => a.id)).toEqual(["q", "p"]);
    expect(pathOf([item("o", "doc", "missing")], "o").map((a) => a.id)).toEqual(["o"]);
  });

  it("opens the first item that is not a folder when none that exists is open", () => {
    expect(fallbackOpen(LIST, "gone")).toBe("d");
    expect(fallbackOpen(LIST, "G")).toBe("G");
    expect(fallbackOpen([item("F", "folder")], null)).toBe("F");
    expect(fallbackOpen([], null)).toBeNull();
  });
});

describe("reading a board", () => {
  const shape = (type: string, x: number, y: number, over: Partial<BoardShape> = {}): BoardShape => ({
    type,
    bounds: { x, y, w: 100, h: 50 },
    richText: null,
    ...over,
  });

  it("lists text by band then left, white space made one", () => {
    const reading = boardReading([
      shape("image", 0, 500),
      shape("note", 300, 120, { richText: "  Ship  the\n beta " }),
      shape("text", 10, 199, { richText: "Goals" }),
      shape("geo", 50, 20, { geo: "rectangle", name: " Budget " }),
      shape("arrow", 5, 30, { name: "then" }),
      shape("geo", 900, 0, { richText: "Risks", geo: null }),
      shape("frame", 0, 0, { name: "Q3", bounds: null }),
    ]);
    expect(reading).toBe(
      [
        "- arrow: then",
        "- rectangle: Budget",
        "- shape: Risks",
        "- text: Goals",
        "- sticky note: Ship the beta",
        "- (1 image, not readable as text)",
      ].join("\n"),
    );
  });

  it("counts freehand strokes, caps the list at 120, and reads an unlabelled rectangle as nothing", () => {
    expect(boardReading([shape("draw", 0, 0), shape("draw", 1, 1), shape("highlight", 2, 2)])).toBe(
      "- (3 freehand drawings, not readable as text)",
    );
    const many = Array.from({ length: 121 }, (_, i) => shape("geo", i, 0, { geo: "ellipse", richText: `n${i}` }));
    const lines = boardReading(many).split("\n");
    expect(lines).toHaveLength(121);
    expect(lines[119]).toBe("- ellipse: n119");
    expect(lines[120]).toBe("- ...and 1 more, not listed");
    expect(boardReading([shape("geo", 0, 0, { geo: "rectangle" })])).toBe("");
  });

  it("asks with the agent's prompt as system only when it says something, and the closing lines", () => {
    const [system, user] = askMessages("  Be brief.  ", "- text: Goals", "What is missing?");
    expect(system).toEqual({ role: "system", content: "Be brief." });
    expect(user.content).toBe(
      "This is the founder's whiteboard, read top to bottom, left to right:\n\n- text: Goals\n\nWhat is missing?\n\n" +
        "Answer from the board above and nothing else. If the board does not say\n" +
        "something, say that it does not. You cannot send, file, schedule or attach\n" +
        "anything, and you have not done any of those things. Keep it short: a few\n" +
        "lines, or a short list. Each line becomes one sticky note on the board.",
    );
    expect(askMessages("   ", "r", "q").map((m) => m.role)).toEqual(["user"]);
  });
});

describe("the reply as notes", () => {
  it("takes list lines when there are two or more, else paragraphs, at most 12", () => {
    expect(replyItems("First idea.\n\nSecond, over\ntwo lines.\n  \n- the only list line")).toEqual([
      "First idea.",
      "Second, over\ntwo lines.",
      "- the only list line",
    ]);
    expect(replyItems("Here:\n- one\n* two\n• three\n4. four\n5) five\n-not a marker")).toEqual(["one", "two", "three", "four", "five"]);
    expect(replyItems(Array.from({ length: 13 }, (_, i) => `- item ${i}`).join("\n"))).toHaveLength(12);
    expect(replyItems("   ")).toEqual([]);
  });

  it("places the first 80 right of the shapes at their top, then 240 below each, colours in turn", () => {
    const notes = placeNotes(["a", "b", "c", "d", "e"], { x: 10, y: -40, w: 300, h: 90 });
    expect(notes.map((n) => [n.x, n.y, n.colour])).toEqual([
      [390, -40, "yellow"],
      [390, 200, "light-blue"],
      [390, 440, "light-green"],
      [390, 680, "light-violet"],
      [390, 920, "yellow"],
    ]);
    expect(placeNotes(["a"], null)[0]).toEqual({ x: 100, y: 100, text: "a", colour: "yellow", size: "s" });
  });
});
