// The window's one task list: the cloud's task records joined with the
// holders and stored runs of the local index. The founder's changes show at
// once and are written back one at a time per task, each carrying the newest
// version known when it goes out; runs and holders change in memory at once
// and are written behind.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Agent } from "../../agents/model";
import { chainClear } from "../../ipc/chains";
import { normaliseError } from "../../ipc/client";
import {
  createTask,
  patchTask,
  taskDelegate,
  taskHolders,
  taskRunDiscard,
  taskRuns,
  taskRunSave,
  type CloudTask,
  type TaskPatch,
} from "../../ipc/tasks";
import { readStored, removeStored, writeStored } from "../../lib/storage";
import { FEEDS, useCloudPager, type PagerState } from "../../loaders/cloudPager";
import type { TaskRecord, TaskState } from "../../tasks/record";
import type { TaskRun, ThreadMessage } from "../../tasks/runner";
import {
  changesOf,
  failureText,
  isStale,
  newCloudTask,
  oldHolders,
  oldRuns,
  patched,
  readRun,
  runRow,
  statusOf,
  toRecord,
} from "./cloud";

export interface TaskList {
  feed: PagerState<CloudTask>;
  tasks: readonly TaskRecord[];
  saving: Readonly<Record<string, true>>;
  error: string | null;
  clearError: () => void;
  /** Runs and holders have been read (or failed to be). */
  loaded: boolean;
  /** Loaded, and the cloud's first page has come (or failed) wherever the feed may be read. */
  read: boolean;
  setState: (taskId: string, state: TaskState) => void;
  save: (task: TaskRecord) => void;
  delegate: (taskId: string, agentId: string | null) => void;
  finishRun: (taskId: string, run: TaskRun) => void;
  discardRun: (taskId: string) => void;
  appendProbe: (taskId: string, messages: readonly ThreadMessage[]) => void;
}

const EXTRA = { limit: FEEDS.tasks.pageSize };
const RUNS_KEY = "taskRuns";
const HOLDERS_KEY = "taskHolders";

const time = (s: string | null | undefined) => {
  const t = s ? Date.parse(s) : NaN;
  return Number.isNaN(t) ? -Infinity : t;
};

/**
 * Moves the runs and holders earlier versions kept in local storage to the
 * local index. Each leaves its key once its command succeeded, so a refused
 * one stays for the next start and what moved is not sent again; the key
 * goes when nothing is left in it. Answers the first failure, if any.
 */
async function moveOldRuns(): Promise<unknown> {
  let failure: unknown = null;
  const runs = oldRuns(readStored<unknown>(RUNS_KEY, null));
  const holders = oldHolders(readStored<unknown>(HOLDERS_KEY, null));
  const keptRuns = [...runs];
  for (const r of runs) {
    try {
      await taskRunSave(runRow(r.taskId, r.run));
      keptRuns.splice(keptRuns.indexOf(r), 1);
      if (keptRuns.length) writeStored(RUNS_KEY, Object.fromEntries(keptRuns.map((k) => [k.taskId, k.run])));
      else removeStored(RUNS_KEY);
    } catch (e) {
      failure ??= e;
    }
  }
  const keptHolders = [...holders];
  for (const h of holders) {
    try {
      await taskDelegate(h.taskId, h.agentId);
      keptHolders.splice(keptHolders.indexOf(h), 1);
      if (keptHolders.length) writeStored(HOLDERS_KEY, Object.fromEntries(keptHolders.map((k) => [k.taskId, k.agentId])));
      else removeStored(HOLDERS_KEY);
    } catch (e) {
      failure ??= e;
    }
  }
  if (!runs.length) removeStored(RUNS_KEY);
  if (!holders.length) removeStored(HOLDERS_KEY);
  return failure;
}

/**
 * The task list model. Nothing is read before `active` (the window is past
 * its sign-in gate); runs and holders are read once, the cloud's tasks as
 * soon as the scopes allow.
 */
export function useTaskList(scopes: readonly string[] | null, agents: readonly Agent[], active = true): TaskList {
  const feed = useCloudPager<CloudTask>(
    FEEDS.tasks.command,
    scopes,
    FEEDS.tasks.scope,
    FEEDS.tasks.read as (a: unknown) => { items: CloudTask[]; next: string | null },
    EXTRA,
  );
  const [created, setCreated] = useState<CloudTask[]>([]);
  const [copies, setCopies] = useState<Record<string, CloudTask>>({});
  const [saving, setSaving] = useState<Record<string, true>>({});
  const [ownError, setOwnError] = useState<string | null>(null);
  const [runsError, setRunsError] = useState<string | null>(null);
  const [runs, setRuns] = useState<Record<string, TaskRun>>({});
  const [holders, setHolders] = useState<Record<string, string>>({});
  const [loaded, setLoaded] = useState(false);
  const versions = useRef(new Map<string, string>());
  const queues = useRef(new Map<string, Promise<void>>());
  const runsRef = useRef(runs);
  runsRef.current = runs;

  // ---- Runs and holders, once --------------------------------------------------

  const started = useRef(false);
  useEffect(() => {
    if (!active || started.current) return;
    started.current = true;
    void (async () => {
      let failure: unknown = await moveOldRuns();
      try {
        const [rows, pairs] = await Promise.all([taskRuns(), taskHolders()]);
        const byTask: Record<string, TaskRun> = {};
        for (const row of Array.isArray(rows) ? rows : []) byTask[row.taskId] = readRun(row);
        const held: Record<string, string> = {};
        for (const p of Array.isArray(pairs) ? pairs : []) held[p.taskId] = p.agentId;
        // What changed in memory meanwhile stands over what was read.
        setRuns((now) => ({ ...byTask, ...now }));
        setHolders((now) => ({ ...held, ...now }));
      } catch (e) {
        failure ??= e;
      }
      if (failure !== null) setRunsError(normaliseError(failure).message);
      setLoaded(true);
    })();
  }, [active]);

  const [paged, setPaged] = useState(false);
  const wasLoading = useRef(false);
  useEffect(() => {
    if (wasLoading.current && !feed.loading) setPaged(true);
    wasLoading.current = feed.loading;
  }, [feed.loading]);

  // ---- The merged records ------------------------------------------------------

  const records = useMemo(() => {
    const listed = new Set(feed.items.map((t) => t.id));
    const fresh = created.filter((t) => !listed.has(t.id));
    const shown = feed.items.map((t) => {
      const copy = copies[t.id];
      return copy && time(copy.updated_at) >= time(t.updated_at) ? copy : t;
    });
    return [...fresh.map((t) => copies[t.id] ?? t), ...shown];
  }, [feed.items, created, copies]);

  const recordsRef = useRef(records);
  recordsRef.current = records;

  const tasks = useMemo(
    () => records.map((t) => toRecord(t, runs[t.id] ?? null, holders[t.id], agents)),
    [records, runs, holders, agents],
  );

  // ---- Writes --------------------------------------------------------------------

  const reload = feed.reload;
  const fail = useCallback(
    (e: unknown) => {
      setOwnError(failureText(e));
      if (isStale(e)) reload();
    },
    [reload],
  );

  const note = (t: CloudTask) => {
    if (t && typeof t.updated_at === "string") versions.current.set(t.id, t.updated_at);
  };

  const enqueue = useCallback((taskId: string, work: () => Promise<void>) => {
    const before = queues.current.get(taskId) ?? Promise.resolve();
    const next = before.then(work, work);
    queues.current.set(taskId, next);
    void next.finally(() => {
      if (queues.current.get(taskId) === next) queues.current.delete(taskId);
    });
  }, []);

  const setFlag = (taskId: string, on: boolean) =>
    setSaving((s) => {
      if (on) return { ...s, [taskId]: true };
      const { [taskId]: _, ...rest } = s;
      return rest;
    });

  /** One write of a patch to a listed task, queued behind the task's earlier writes. */
  const write = useCallback(
    (record: CloudTask, patch: TaskPatch) => {
      const id = record.id;
      enqueue(id, async () => {
        setFlag(id, true);
        setOwnError(null);
        const current = recordsRef.current.find((t) => t.id === id) ?? record;
        const ifMatch = versions.current.get(id) ?? record.updated_at;
        setCopies((c) => ({ ...c, [id]: patched(current, patch) }));
        try {
          const answer = await patchTask(id, patch, ifMatch);
          note(answer);
          setCopies((c) => ({ ...c, [id]: answer }));
        } catch (e) {
          setCopies((c) => {
            const { [id]: _, ...rest } = c;
            return rest;
          });
          fail(e);
        } finally {
          setFlag(id, false);
        }
      });
    },
    [enqueue, fail],
  );

  const clearChain = (taskId: string, state: TaskState) => {
    if (state === "done" || state === "dismissed") void chainClear(taskId).catch(() => undefined);
  };

  const setState = useCallback(
    (taskId: string, state: TaskState) => {
      const record = recordsRef.current.find((t) => t.id === taskId);
      if (!record) return;
      clearChain(taskId, state);
      write(record, { status: statusOf(state) });
    },
    [write],
  );

  const delegate = useCallback((taskId: string, agentId: string | null) => {
    setHolders((h) => {
      const { [taskId]: _, ...rest } = h;
      return agentId ? { ...rest, [taskId]: agentId } : rest;
    });
    taskDelegate(taskId, agentId).catch((e: unknown) => setRunsError(normaliseError(e).message));
  }, []);

  const save = useCallback(
    (task: TaskRecord) => {
      if (!task.title.trim()) return;
      delegate(task.id, task.assignee.kind === "agent" ? task.assignee.agentId : null);
      const record = recordsRef.current.find((t) => t.id === task.id);
      if (!record) {
        const fresh = newCloudTask(task);
        if (!fresh) return;
        enqueue(task.id, async () => {
          setFlag(task.id, true);
          setOwnError(null);
          try {
            const answer = await createTask(fresh);
            note(answer);
            setCreated((c) => [answer, ...c.filter((t) => t.id !== answer.id)]);
          } catch (e) {
            fail(e);
          } finally {
            setFlag(task.id, false);
          }
        });
        return;
      }
      const patch = changesOf(task, record);
      if (!patch || Object.keys(patch).length === 0) return;
      if (patch.status) clearChain(task.id, task.state);
      write(record, patch);
    },
    [delegate, enqueue, fail, write],
  );

  // ---- Runs ------------------------------------------------------------------------

  const runFailed = (e: unknown) => setRunsError(normaliseError(e).message);

  const finishRun = useCallback((taskId: string, run: TaskRun) => {
    setRuns((r) => ({ ...r, [taskId]: run }));
    taskRunSave(runRow(taskId, run)).catch(runFailed);
  }, []);

  const appendProbe = useCallback((taskId: string, messages: readonly ThreadMessage[]) => {
    const run = runsRef.current[taskId];
    if (!run) return;
    const next = { ...run, thread: [...(run.thread ?? []), ...messages] };
    runsRef.current = { ...runsRef.current, [taskId]: next };
    setRuns((r) => ({ ...r, [taskId]: next }));
    taskRunSave(runRow(taskId, next)).catch(runFailed);
  }, []);

  const discardRun = useCallback((taskId: string) => {
    setRuns((r) => {
      const { [taskId]: _, ...rest } = r;
      return rest;
    });
    taskRunDiscard(taskId).catch(runFailed);
  }, []);

  const clearError = useCallback(() => {
    setOwnError(null);
    setRunsError(null);
  }, []);

  return {
    feed,
    tasks,
    saving,
    error: ownError ?? runsError,
    clearError,
    loaded,
    read: loaded && (feed.permitted !== true || paged),
    setState,
    save,
    delegate,
    finishRun,
    discardRun,
    appendProbe,
  };
}
