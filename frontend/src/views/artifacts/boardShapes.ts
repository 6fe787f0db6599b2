// The board adapter's pure half: how the drawing component's elements read
// as the page's shapes, and the elements a sticky note is made of. The
// component has no note shape of its own, so a note is a filled rectangle
// whose custom data carries the note marker (its colour name), with its text
// bound inside it; rectangles, ellipses and diamonds read as `geo` shapes of
// that kind, free drawing as `draw`, and every other element keeps its type.
import type { BoardShape, PlacedNote } from "./rules";

/** The fields of a drawing-component element the page reads. */
export interface BoardElement {
  id: string;
  type: string;
  x: number;
  y: number;
  width: number;
  height: number;
  isDeleted?: boolean;
  /** A text bound inside a container or on an arrow names it here. */
  containerId?: string | null;
  text?: string;
  /** The text as typed, before the component wraps it. */
  originalText?: string;
  /** Frames carry their title here. */
  name?: string | null;
  points?: ReadonlyArray<readonly [number, number]>;
  customData?: Record<string, unknown>;
}

export type Bounds = { x: number; y: number; w: number; h: number };

/** The custom-data key of a sticky note; its value is the note's colour name. */
export const NOTE_MARK = "ovelNote";

const GEO = new Set(["rectangle", "ellipse", "diamond"]);
const TYPES: Readonly<Record<string, string>> = { freedraw: "draw", magicframe: "frame" };

export const isNote = (e: BoardElement) => e.type === "rectangle" && typeof e.customData?.[NOTE_MARK] === "string";

/** An element's page bounds: its box, or the extent of its points for lines, arrows and strokes. */
export function elementBounds(e: BoardElement): Bounds | null {
  if (![e.x, e.y, e.width, e.height].every(Number.isFinite)) return null;
  if (e.points && e.points.length > 0) {
    const xs = e.points.map((p) => p[0]);
    const ys = e.points.map((p) => p[1]);
    const x0 = Math.min(...xs);
    const y0 = Math.min(...ys);
    return { x: e.x + x0, y: e.y + y0, w: Math.max(...xs) - x0, h: Math.max(...ys) - y0 };
  }
  return { x: e.x, y: e.y, w: e.width, h: e.height };
}

/** The page's shapes: every live element but the texts bound to another, which give their container its text. */
export function boardShapes(elements: readonly BoardElement[]): BoardShape[] {
  const live = elements.filter((e) => !e.isDeleted);
  const labels = new Map<string, string>();
  for (const e of live) {
    if (e.type === "text" && e.containerId) labels.set(e.containerId, e.originalText ?? e.text ?? "");
  }
  const byId = new Set(live.map((e) => e.id));
  return live
    .filter((e) => !(e.type === "text" && e.containerId && byId.has(e.containerId)))
    .map((e) => {
      const type = isNote(e) ? "note" : GEO.has(e.type) ? "geo" : (TYPES[e.type] ?? e.type);
      const richText = e.type === "text" ? (e.originalText ?? e.text ?? "") : (labels.get(e.id) ?? null);
      return {
        type,
        bounds: elementBounds(e),
        richText,
        name: e.name ?? undefined,
        geo: type === "geo" ? e.type : null,
      };
    });
}

/** The bounds of all live elements together; null for an empty page. */
export function contentBounds(elements: readonly BoardElement[]): Bounds | null {
  const boxes = elements.filter((e) => !e.isDeleted).map(elementBounds).filter((b): b is Bounds => b !== null);
  if (boxes.length === 0) return null;
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  const r = Math.max(...boxes.map((b) => b.x + b.w));
  const bottom = Math.max(...boxes.map((b) => b.y + b.h));
  return { x, y, w: r - x, h: bottom - y };
}

/** The component's fill for each note colour. */
export const NOTE_FILLS: Readonly<Record<string, string>> = {
  yellow: "#ffec99",
  "light-blue": "#a5d8ff",
  "light-green": "#b2f2bb",
  "light-violet": "#d0bfff",
};

export const NOTE_SIZE = 200;
/** The note sizes' text size in the component's units. */
const FONT_SIZES = { s: 16 } as const;

/** The component's description of a note: a filled rectangle with the text bound inside. */
export function noteSkeleton(note: Omit<PlacedNote, "text"> & { text: string }) {
  return {
    type: "rectangle" as const,
    x: note.x,
    y: note.y,
    width: NOTE_SIZE,
    height: NOTE_SIZE,
    backgroundColor: NOTE_FILLS[note.colour] ?? NOTE_FILLS.yellow,
    fillStyle: "solid" as const,
    strokeColor: "#1e1e1e",
    strokeWidth: 1,
    roughness: 0,
    customData: { [NOTE_MARK]: note.colour },
    ...(note.text
      ? {
          label: {
            text: note.text,
            fontSize: FONT_SIZES[note.size],
            textAlign: "left" as const,
            verticalAlign: "top" as const,
            strokeColor: "#1e1e1e",
          },
        }
      : {}),
  };
}
