// A task's live run and hold from the window's task runner, read so that a
// streamed token re-renders only what shows that one task.
import { useCallback, useSyncExternalStore } from "react";
import type { Hold, LiveRun } from "../../tasks/runner";

/** What the runner publishes; null where nothing runs (the editor of a new task, a test). */
export interface LiveSource {
  readonly live: ReadonlyMap<string, LiveRun>;
  readonly holds: ReadonlyMap<string, Hold>;
  subscribe(taskId: string, listener: () => void): () => void;
}

const never = () => () => undefined;

export function useLive(source: LiveSource | null, taskId: string | null): { live: LiveRun | null; hold: Hold | null } {
  const subscribe = useCallback(
    (fn: () => void) => (source && taskId ? source.subscribe(taskId, fn) : never()),
    [source, taskId],
  );
  const live = useSyncExternalStore(subscribe, () => (taskId ? (source?.live.get(taskId) ?? null) : null));
  const hold = useSyncExternalStore(subscribe, () => (taskId ? (source?.holds.get(taskId) ?? null) : null));
  return { live, hold };
}
