// Where the reduced-motion orbit is laid out: on a worker thread, so that
// the 220 ticks run while the page itself renders the people they place,
// or here at once where no worker can run (or the worker fails, whose
// waiting layouts are then settled here). A small orbit is settled here
// too: its ticks take less than sending them away.
//
// A worker whose script cannot be fetched or run must not leave the orbit
// undrawn: a refused script fails the worker, but one that is never served
// leaves it silent. So the worker says when its script has run, and one
// that has neither said so nor failed within READY_MS of being given a
// layout is given up; the page then settles its layouts itself.
import { settle, type Layout, type LayoutInput } from "./layout";

/** Below this many people the layout is settled on the page's own thread. */
export const WORKER_FROM = 100;

/** How long a layout waits for a worker that has not yet started its script. */
export const READY_MS = 1000;

export interface Settler {
  /** The layout of the input: at once when settled here, else when the worker answers. */
  start(input: LayoutInput): Layout | Promise<Layout>;
  close(): void;
}

interface Waiting {
  input: LayoutInput;
  resolve: (layout: Layout) => void;
}

type Answer = { ready: true } | { id: number; layout: Layout };

function spawn(): Worker | null {
  if (typeof Worker !== "function") return null;
  try {
    return new Worker(new URL("./layout.worker.ts", import.meta.url), { type: "module" });
  } catch {
    return null;
  }
}

export function openSettler(): Settler {
  let worker = spawn();
  let next = 0;
  let ready = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const waiting = new Map<number, Waiting>();

  const fail = () => {
    clearTimeout(timer);
    worker?.terminate();
    worker = null;
    for (const w of waiting.values()) w.resolve(settle(w.input));
    waiting.clear();
  };
  if (worker) {
    worker.onmessage = (e: MessageEvent<Answer>) => {
      if ("ready" in e.data) {
        ready = true;
        return clearTimeout(timer);
      }
      const w = waiting.get(e.data.id);
      waiting.delete(e.data.id);
      w?.resolve(e.data.layout);
    };
    worker.onerror = fail;
    worker.onmessageerror = fail;
  }

  return {
    start(input) {
      if (!worker || input.x.length < WORKER_FROM) return settle(input);
      const id = ++next;
      const w = worker;
      if (!ready && timer === undefined) {
        timer = setTimeout(() => {
          if (worker === w && !ready) fail();
        }, READY_MS);
      }
      return new Promise<Layout>((resolve) => {
        waiting.set(id, { input, resolve });
        // Copied, not moved: the input stays here in case the worker fails.
        w.postMessage({ id, input });
      });
    },
    close() {
      clearTimeout(timer);
      worker?.terminate();
      worker = null;
      waiting.clear();
    },
  };
}
