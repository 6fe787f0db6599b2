// The board adapter's reading of the drawing component's elements: which
// element reads as which shape, where its text comes from, and its bounds;
// and the elements a sticky note is made of.
import { describe, expect, it } from "vitest";
import { boardShapes, contentBounds, noteSkeleton, type BoardElement } from "../../src/views/artifacts/boardShapes";
import { boardReading } from "../../src/views/artifacts/rules";

const el = (id: string, type: string, x: number, y: number, over: Partial<BoardElement> = {}): BoardElement => ({
  id,
  type,
  x,
  y,
  width: 100,
  height: 50,
  ...over,
});
const bound = (id: string, container: string, text: string): BoardElement =>
  el(id, "text", 0, 0, { containerId: container, text: text.replace(" ", "\n"), originalText: text });

describe("the board adapter", () => {
  it("reads notes, kinds of shape, labels, strokes, frames and images in the page's vocabulary", () => {
    const shapes = boardShapes([
      el("n", "rectangle", 400, 0, { customData: { ovelNote: "yellow" } }),
      bound("nt", "n", "Ship the beta"),
      el("r", "rectangle", 0, 0),
      bound("rt", "r", "Goals"),
      el("e", "ellipse", 200, 0),
      el("d", "diamond", 300, 10, { isDeleted: true }),
      el("a", "arrow", 0, 100, { points: [[0, 0], [-40, 30]] }),
      bound("at", "a", "then"),
      el("t", "text", 50, 120, { text: "Hiring\nplan", originalText: "Hiring plan" }),
      el("s", "freedraw", 0, 300, { points: [[0, 0], [5, 5]] }),
      el("f", "frame", 0, 400, { name: "Q3" }),
      el("i", "image", 0, 500),
      el("orphan", "text", 0, 600, { containerId: "gone", text: "left behind" }),
    ]);
    expect(shapes.map((s) => [s.type, s.geo, s.richText, s.name])).toEqual([
      ["note", null, "Ship the beta", undefined],
      ["geo", "rectangle", "Goals", undefined],
      ["geo", "ellipse", null, undefined],
      ["arrow", null, "then", undefined],
      ["text", null, "Hiring plan", undefined],
      ["draw", null, null, undefined],
      ["frame", null, null, "Q3"],
      ["image", null, null, undefined],
      ["text", null, "left behind", undefined],
    ]);
    // An arrow's box is the extent of its points, which may lie left of its origin.
    expect(shapes[3].bounds).toEqual({ x: -40, y: 100, w: 40, h: 30 });
    expect(boardReading(shapes)).toBe(
      [
        "- rectangle: Goals",
        "- sticky note: Ship the beta",
        "- arrow: then",
        "- text: Hiring plan",
        "- frame: Q3",
        "- text: left behind",
        "- (1 freehand drawing, not readable as text)",
        "- (1 image, not readable as text)",
      ].join("\n"),
    );
  });

  it("gives the bounds of all live elements, none for an empty page, and skips a shape without finite bounds", () => {
    expect(contentBounds([])).toBeNull();
    expect(contentBounds([el("a", "rectangle", 10, 20), el("b", "ellipse", 300, -5, { width: 20, height: 10 }), el("c", "text", 9e3, 0, { isDeleted: true })])).toEqual({
      x: 10,
      y: -5,
      w: 310,
      h: 75,
    });
    expect(boardShapes([el("x", "rectangle", Number.NaN, 0)])[0].bounds).toBeNull();
  });

  it("makes a note a filled rectangle marked with its colour, with its text bound inside when it has any", () => {
    const note = noteSkeleton({ x: 1080, y: 10, text: "Ship it", colour: "light-blue", size: "s" });
    expect(note).toMatchObject({
      type: "rectangle",
      x: 1080,
      y: 10,
      backgroundColor: "#a5d8ff",
      fillStyle: "solid",
      customData: { ovelNote: "light-blue" },
      label: { text: "Ship it", fontSize: 16 },
    });
    expect(noteSkeleton({ x: 0, y: 0, text: "", colour: "yellow", size: "s" })).not.toHaveProperty("label");
  });
});
