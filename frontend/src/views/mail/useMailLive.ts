// The mail page's polls, alive while the page is shown: the mail progress
// and the messages left out of the index (on start, every minute and after
// every background pass) and what runs now (on start and every 3 seconds). What runs now lives in a
// small store of its own, read only by the now line, so its tick never
// draws the page, and so never the list, again.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { EVENTS, listenWhileMounted } from "../../ipc/client";
import { mailLeftOut, mailProgress, ovelDoing, type LeftOutList, type MailProgress } from "../../ipc/mail";
import { readLeftOut } from "./leftOut";
import { readDoing, readProgress, type OvelDoing } from "./progress";

export const PROGRESS_EVERY_MS = 60_000;
export const DOING_EVERY_MS = 3_000;

/** Runs `read` now and every `everyMs`; answers of older reads are dropped. */
function usePoll<T>(read: () => Promise<unknown>, clean: (v: unknown) => T | null, everyMs: number, keep: (v: T | null) => void, event?: string) {
  const keepRef = useRef(keep);
  keepRef.current = keep;
  useEffect(() => {
    let generation = 0;
    let live = true;
    const run = () => {
      const g = ++generation;
      read().then(
        (v) => {
          if (live && g === generation) keepRef.current(clean(v));
        },
        () => {
          if (live && g === generation) keepRef.current(null);
        },
      );
    };
    run();
    const timer = window.setInterval(run, everyMs);
    const stop = event ? listenWhileMounted(event, run) : () => {};
    return () => {
      live = false;
      window.clearInterval(timer);
      stop();
    };
  }, [read, clean, everyMs, event]);
}

export function useMailProgress(): MailProgress | null {
  const [progress, setProgress] = useState<MailProgress | null>(null);
  usePoll(mailProgress, readProgress, PROGRESS_EVERY_MS, setProgress, EVENTS.passRan);
  return progress;
}

/** The messages left out of the index, read with the progress and after every background pass. */
export function useLeftOut(): LeftOutList {
  const [leftOut, setLeftOut] = useState<LeftOutList | null>(null);
  usePoll(mailLeftOut, readLeftOut, PROGRESS_EVERY_MS, setLeftOut, EVENTS.passRan);
  return leftOut ?? NONE;
}
const NONE: LeftOutList = { messages: [], notShown: 0 };

export interface DoingStore {
  subscribe: (onChange: () => void) => () => void;
  get: () => OvelDoing | null;
}

function makeStore(): DoingStore & { set: (v: OvelDoing | null) => void } {
  let value: OvelDoing | null = null;
  const watchers = new Set<() => void>();
  return {
    subscribe: (onChange) => {
      watchers.add(onChange);
      return () => watchers.delete(onChange);
    },
    get: () => value,
    set: (v) => {
      value = v;
      for (const w of [...watchers]) w();
    },
  };
}

/** Polls what runs now for as long as the caller is mounted; the store's identity never changes. */
export function useDoingPoll(): DoingStore {
  const [store] = useState(makeStore);
  usePoll(ovelDoing, readDoing, DOING_EVERY_MS, store.set);
  return store;
}

export function useDoing(store: DoingStore): OvelDoing | null {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
