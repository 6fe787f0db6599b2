// One board: the drawing component for this board alone, its drawing kept
// in IndexedDB under "ovel-canvas-{id}", and the `boardHandle` the page uses
// of it. The handle gives exactly what the page needs: the shapes of the
// page as the page reads them, their bounds, a change subscription, sticky
// notes made at a point, and selecting and zooming to what was made.
import { CaptureUpdateAction, convertToExcalidrawElements, Excalidraw, getSceneVersion } from "@excalidraw/excalidraw";
import "@excalidraw/excalidraw/index.css";
import type { ExcalidrawImperativeAPI } from "@excalidraw/excalidraw/types";
import { del, get, set } from "idb-keyval";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Ground } from "../../backdrop/sky";
import { isDark } from "../../backdrop/sky";
import { DRAWING_ATTRIBUTE } from "../../frame/keys";
import { boardShapes, contentBounds, NOTE_SIZE, noteSkeleton, type BoardElement, type Bounds } from "./boardShapes";
import type { BoardShape, PlacedNote } from "./rules";
import { ARTIFACTS } from "./texts";

// The component's fonts are our own served files: the build hands it their
// paths and the page's origin as their base (tools/board-fonts.ts).

export const storeKey = (id: string) => `ovel-canvas-${id}`;

/** Removes a deleted board's drawing; a failure leaves it behind unseen. */
export const forgetBoard = (id: string) => del(storeKey(id)).catch(() => undefined);

/** What the page uses of a board. */
export interface BoardHandle {
  shapes(): BoardShape[];
  contentBounds(): Bounds | null;
  hasShapes(): boolean;
  onChange(listener: () => void): () => void;
  /** Makes the notes and answers their ids. */
  createNotes(notes: readonly PlacedNote[]): string[];
  select(ids: readonly string[]): void;
  zoomToSelection(durationMs: number): void;
}

type Scene = { elements: readonly BoardElement[]; files: unknown };

function boardHandle(api: ExcalidrawImperativeAPI): BoardHandle {
  const elements = () => api.getSceneElements() as unknown as readonly BoardElement[];
  const add = (skeletons: ReturnType<typeof noteSkeleton>[]) => {
    const made = convertToExcalidrawElements(skeletons as Parameters<typeof convertToExcalidrawElements>[0], {
      regenerateIds: true,
    });
    api.updateScene({
      elements: [...api.getSceneElementsIncludingDeleted(), ...made],
      captureUpdate: CaptureUpdateAction.IMMEDIATELY,
    });
    return made.filter((e) => e.type === "rectangle").map((e) => e.id);
  };
  return {
    shapes: () => boardShapes(elements()),
    contentBounds: () => contentBounds(elements()),
    hasShapes: () => elements().length > 0,
    onChange: (listener) => api.onChange(() => listener()),
    createNotes: (notes) => add(notes.map(noteSkeleton)),
    select: (ids) =>
      api.updateScene({
        appState: { selectedElementIds: Object.fromEntries(ids.map((id) => [id, true])) },
        captureUpdate: CaptureUpdateAction.NEVER,
      }),
    zoomToSelection: (durationMs) => {
      const chosen = api.getAppState().selectedElementIds;
      const targets = api.getSceneElements().filter((e) => chosen[e.id]);
      if (targets.length > 0) api.scrollToContent(targets, { fitToContent: true, animate: true, duration: durationMs });
    },
  };
}

// The parts of the component the page does not offer: its main menu (and
// so its export, share and collaboration entries), the canvas actions that
// would reach files, and the theme switch (the hour decides it).
const UI = {
  canvasActions: {
    changeViewBackgroundColor: false,
    clearCanvas: false,
    export: false as const,
    loadScene: false,
    saveToActiveFile: false,
    toggleTheme: null,
    saveAsImage: false,
  },
};

const SAVE_AFTER_MS = 250;

export interface BoardProps {
  id: string;
  ground: Ground;
  onHandle: (handle: BoardHandle | null) => void;
}

export function Board({ id, ground, onHandle }: BoardProps) {
  const apiRef = useRef<ExcalidrawImperativeAPI | null>(null);
  const saved = useRef<number | null>(null);
  const pending = useRef<Scene | null>(null);
  const timer = useRef<number | undefined>(undefined);

  const initialData = useMemo(
    () =>
      get<Scene>(storeKey(id)).then(
        (scene) => {
          const elements = Array.isArray(scene?.elements) ? scene.elements : [];
          saved.current = getSceneVersion(elements as never);
          return {
            elements: elements as never,
            files: (scene?.files ?? {}) as never,
            appState: { viewBackgroundColor: "transparent" },
            scrollToContent: true,
          };
        },
        () => {
          saved.current = 0;
          return { appState: { viewBackgroundColor: "transparent" } };
        },
      ),
    [id],
  );

  const flush = useCallback(() => {
    window.clearTimeout(timer.current);
    const scene = pending.current;
    pending.current = null;
    if (scene) set(storeKey(id), scene).catch(() => undefined);
  }, [id]);

  useEffect(() => {
    window.addEventListener("pagehide", flush);
    return () => {
      window.removeEventListener("pagehide", flush);
      flush();
    };
  }, [flush]);

  useEffect(() => () => onHandle(null), [onHandle]);

  // The board is handed to the page, and its Note tool offered, only once
  // the stored drawing is on it: a note made earlier would be replaced by
  // the drawing as it loads.
  const [ready, setReady] = useState(false);
  const handedOver = useRef(false);
  const onChange = useCallback(
    (elements: readonly unknown[], state: { isLoading?: boolean }, files: unknown) => {
      // Nothing is written before the stored drawing has loaded, nor when
      // only the view changed.
      if (saved.current === null || state.isLoading) return;
      const api = apiRef.current;
      if (!handedOver.current && api) {
        handedOver.current = true;
        setReady(true);
        onHandle(boardHandle(api));
      }
      const version = getSceneVersion(elements as never);
      if (version === saved.current) return;
      saved.current = version;
      pending.current = { elements: (elements as BoardElement[]).filter((e) => !e.isDeleted), files };
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(flush, SAVE_AFTER_MS);
    },
    [flush, onHandle],
  );

  const addNote = () => {
    const api = apiRef.current;
    if (!api) return;
    const { scrollX, scrollY, zoom, width, height } = api.getAppState();
    const x = width / 2 / zoom.value - scrollX - NOTE_SIZE / 2;
    const y = height / 2 / zoom.value - scrollY - NOTE_SIZE / 2;
    const handle = boardHandle(api);
    handle.select(handle.createNotes([{ x, y, text: "", colour: "yellow", size: "s" }]));
  };

  const dark = isDark(ground);
  return (
    <div className="board" role="region" data-ground={ground} aria-label={ARTIFACTS.boardLabel} {...{ [DRAWING_ATTRIBUTE]: "" }}>
      <Excalidraw
        key={id}
        initialData={initialData}
        excalidrawAPI={(api) => {
          apiRef.current = api;
        }}
        onChange={onChange}
        theme={dark ? "dark" : "light"}
        UIOptions={UI}
        langCode="en"
        detectScroll={false}
        validateEmbeddable={false}
      />
      <button type="button" className="board-note" title={ARTIFACTS.noteToolTitle} disabled={!ready} onClick={addNote}>
        {ARTIFACTS.noteTool}
      </button>
    </div>
  );
}
