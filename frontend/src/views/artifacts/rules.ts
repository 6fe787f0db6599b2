// The rules of the Artifacts page that need no page: the contents order,
// where a new item goes, the move rule, paths and subtrees, the item that
// opens when none is, the reading of a board given to a model, and how the
// reply becomes sticky notes.
import type { Artifact } from "../../frame/artifacts";
import type { ChatMessage } from "../../ipc/chat";

const NAMES = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Folders first, then everything else, each by name (case, accents ignored; digits by value); ties keep list order. */
export function contentsOrder<T extends Pick<Artifact, "kind" | "name">>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => {
    const fa = a.kind === "folder" ? 0 : 1;
    const fb = b.kind === "folder" ? 0 : 1;
    return fa !== fb ? fa - fb : NAMES.compare(a.name, b.name);
  });
}

/** The items lying directly in a folder (null: the top level), in contents order. */
export const contentsOf = (list: readonly Artifact[], parent: string | null) =>
  contentsOrder(list.filter((a) => a.parent === parent));

/** The folder a new item goes into: the open folder, the open item's parent, or the top level. */
export function newItemParent(list: readonly Artifact[], openId: string | null): string | null {
  const open = list.find((a) => a.id === openId);
  if (!open) return null;
  return open.kind === "folder" ? open.id : open.parent;
}

/** Whether `id` lies under `ancestor` (at any depth), following parents and stopping at a loop. */
export function liesUnder(list: readonly Artifact[], id: string, ancestor: string): boolean {
  const byId = new Map(list.map((a) => [a.id, a]));
  const seen = new Set<string>();
  let at = byId.get(id)?.parent ?? null;
  while (at !== null && !seen.has(at)) {
    if (at === ancestor) return true;
    seen.add(at);
    at = byId.get(at)?.parent ?? null;
  }
  return false;
}

/** Whether the item may move into the target folder (null: the top level). */
export function canMove(list: readonly Artifact[], id: string, target: string | null): boolean {
  const item = list.find((a) => a.id === id);
  if (!item || item.parent === target) return false;
  if (target === null) return true;
  if (target === id) return false;
  const folder = list.find((a) => a.id === target);
  if (!folder || folder.kind !== "folder") return false;
  return !liesUnder(list, target, id);
}

/** The folder a drop on a row aims at: the row itself for a folder, else the row's parent. */
export const dropTarget = (row: Pick<Artifact, "id" | "kind" | "parent">) => (row.kind === "folder" ? row.id : row.parent);

/** The item and everything under it, depth first (the item last). */
export function subtree(list: readonly Artifact[], id: string): Artifact[] {
  const out: Artifact[] = [];
  const seen = new Set<string>();
  const walk = (at: Artifact) => {
    if (seen.has(at.id)) return;
    seen.add(at.id);
    for (const child of list.filter((a) => a.parent === at.id)) walk(child);
    out.push(at);
  };
  const root = list.find((a) => a.id === id);
  if (root) walk(root);
  return out;
}

/** The item's ancestors from the top level down, then the item; stops at a missing parent or a loop. */
export function pathOf(list: readonly Artifact[], id: string): Artifact[] {
  const byId = new Map(list.map((a) => [a.id, a]));
  const path: Artifact[] = [];
  const seen = new Set<string>();
  let at = byId.get(id);
  while (at && !seen.has(at.id)) {
    seen.add(at.id);
    path.unshift(at);
    at = at.parent === null ? undefined : byId.get(at.parent);
  }
  return path;
}

/** The item to open when none that exists is: the first that is not a folder, else the first; none for an empty list. */
export function fallbackOpen(list: readonly Artifact[], openId: string | null): string | null {
  if (openId !== null && list.some((a) => a.id === openId)) return openId;
  return (list.find((a) => a.kind !== "folder") ?? list[0])?.id ?? null;
}

/** A shape of a board as the page reads it. */
export interface BoardShape {
  type: string;
  /** Page bounds; null when the shape has none. */
  bounds: { x: number; y: number; w: number; h: number } | null;
  /** The plain text of the shape's rich text; null for a shape without rich text. */
  richText: string | null;
  name?: unknown;
  geo?: string | null;
}

export const MAX_LISTED = 120;

const LABELS: Readonly<Record<string, string>> = {
  note: "sticky note",
  text: "text",
  arrow: "arrow",
  draw: "drawing",
  highlight: "highlight",
  image: "image",
  frame: "frame",
};

function shapeText(s: BoardShape): string {
  if (s.richText !== null) return s.richText.trim();
  return typeof s.name === "string" ? s.name.trim() : "";
}

const labelOf = (s: BoardShape) => (s.type === "geo" ? s.geo || "shape" : (LABELS[s.type] ?? s.type));

/** The board's readable content, top to bottom in bands of 100 then left to right; "" when nothing reads. */
export function boardReading(shapes: readonly BoardShape[]): string {
  let drawings = 0;
  let images = 0;
  const read: Array<{ band: number; left: number; line: string }> = [];
  for (const s of shapes) {
    if (!s.bounds) continue;
    const text = shapeText(s);
    if (!text) {
      if (s.type === "draw" || s.type === "highlight") drawings++;
      else if (s.type === "image") images++;
      continue;
    }
    read.push({ band: Math.floor(s.bounds.y / 100), left: s.bounds.x, line: `- ${labelOf(s)}: ${text.replace(/\s+/g, " ")}` });
  }
  read.sort((a, b) => a.band - b.band || a.left - b.left);
  const lines = read.slice(0, MAX_LISTED).map((r) => r.line);
  if (read.length > MAX_LISTED) lines.push(`- ...and ${read.length - MAX_LISTED} more, not listed`);
  if (drawings) lines.push(`- (${drawings} freehand drawing${drawings > 1 ? "s" : ""}, not readable as text)`);
  if (images) lines.push(`- (${images} image${images > 1 ? "s" : ""}, not readable as text)`);
  return lines.join("\n");
}

export const CLOSING = [
  "Answer from the board above and nothing else. If the board does not say",
  "something, say that it does not. You cannot send, file, schedule or attach",
  "anything, and you have not done any of those things. Keep it short: a few",
  "lines, or a short list. Each line becomes one sticky note on the board.",
];

/** The turn's messages: the agent's prompt as system when it says anything, then the board and the question. */
export function askMessages(prompt: string | null | undefined, reading: string, question: string): ChatMessage[] {
  const system = (prompt ?? "").trim();
  const user = [
    "This is the founder's whiteboard, read top to bottom, left to right:",
    "",
    reading,
    "",
    question,
    "",
    ...CLOSING,
  ].join("\n");
  return [...(system ? [{ role: "system" as const, content: system }] : []), { role: "user", content: user }];
}

export const MAX_NOTES = 12;
const LIST_LINE = /^(?:[-*•]|\d+[.)])\s+/;

/** The reply's items: its list lines when it has two or more, else its paragraphs; at most 12. */
export function replyItems(reply: string): string[] {
  const lines = reply.trim().split("\n").map((l) => l.trim());
  const listed = lines.filter((l) => LIST_LINE.test(l));
  const items =
    listed.length >= 2
      ? listed.map((l) => l.replace(LIST_LINE, "").trim())
      : reply
          .trim()
          .split(/\n[ \t]*\n/)
          .map((p) => p.trim());
  return items.filter((i) => i !== "").slice(0, MAX_NOTES);
}

export const NOTE_COLOURS = ["yellow", "light-blue", "light-green", "light-violet"] as const;

export interface PlacedNote {
  x: number;
  y: number;
  text: string;
  colour: (typeof NOTE_COLOURS)[number];
  size: "s";
}

/** Where each note goes: 80 right of the shapes' bounds at their top (else at 100, 100), each 240 below the last. */
export function placeNotes(
  items: readonly string[],
  bounds: { x: number; y: number; w: number; h: number } | null,
): PlacedNote[] {
  const x = bounds ? bounds.x + bounds.w + 80 : 100;
  const y = bounds ? bounds.y : 100;
  return items.map((text, i) => ({ x, y: y + 240 * i, text, colour: NOTE_COLOURS[i % NOTE_COLOURS.length], size: "s" }));
}
