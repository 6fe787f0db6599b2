// Where the reduced-motion orbit is laid out: on a worker thread, so that
// the 220 ticks run while the page itself renders the people they place,
// or here at once where no worker can run (or the worker fails, whose
// waiting layouts are then settled here). A small orbit is settled here
// too: its ticks take less than sending them away.
import { settle, type Layout, type LayoutInput } from "./layout";

/** Below this many people the layout is settled on the page's own thread. */
export const WORKER_FROM = 100;

export interface Settler {
  /** The layout of the input: at once when settled here, else when the worker answers. */
  start(input: LayoutInput): Layout | Promise<Layout>;
  close(): void;
}

interface Waiting {
  input: LayoutInput;
  resolve: (layout: Layout) => void;
}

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
  const waiting = new Map<number, Waiting>();

  const fail = () => {
    worker?.terminate();
    worker = null;
    for (const w of waiting.values()) w.resolve(settle(w.input));
    waiting.clear();
  };
  if (worker) {
    worker.onmessage = (e: MessageEvent<{ id: number; layout: Layout }>) => {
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
      return new Promise<Layout>((resolve) => {
        waiting.set(id, { input, resolve });
        // Copied, not moved: the input stays here in case the worker fails.
        w.postMessage({ id, input });
      });
    },
    close() {
      worker?.terminate();
      worker = null;
      waiting.clear();
    },
  };
}
