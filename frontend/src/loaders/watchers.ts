// Small loaders that several views share: the brief, the mailbox facets,
// the background passes' status, and message bodies. Each reads when its
// view shows it, re-reads on the event that changes it, swallows what the
// view cannot act on, and drops answers that arrive after the view went
// away or its inputs changed (the bodies, a cache by id, only after it went
// away).
import { useCallback, useEffect, useRef, useState } from "react";
import { EVENTS, listenWhileMounted, normaliseError, onMailRead, passRanKey, type ErrorValue } from "../ipc/client";
import {
  brief as fetchBrief,
  email,
  indexMailboxFacets,
  passStatus,
  SCOPES,
  type Brief,
  type EmailDetail,
  type PassStatus,
} from "../ipc/commands";
import { permissionOf } from "./cloudPager";

/** A brief record, or null for anything that is not one. */
export function asBrief(value: unknown): Brief | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const b = value as Record<string, unknown>;
  const texts = ["id", "for_date", "content", "generated_at"].every((k) => typeof b[k] === "string");
  const headline = typeof b.headline === "string" || b.headline === null;
  return texts && headline && typeof b.is_today === "boolean" ? (value as Brief) : null;
}

export interface BriefState {
  brief: Brief | null;
  loading: boolean;
  error: ErrorValue | null;
  permitted: boolean | null;
  reload: () => void;
}

/** The passes after whose runs the stored brief may be another: the brief pass, and the pull of what the founder's other computers wrote. */
const BRIEF_PASSES = new Set(["brief", "gensync"]);

/**
 * The brief, read when the permission is known and again after every run of
 * a pass that may have written another one, so a page left open shows the
 * brief of that run rather than the one it opened with.
 */
export function useBrief(scopes: readonly string[] | null | undefined): BriefState {
  const permitted = permissionOf(scopes, SCOPES.brief);
  const [brief, setBrief] = useState<Brief | null>(null);
  const [error, setError] = useState<ErrorValue | null>(null);
  const [loading, setLoading] = useState(false);
  const generation = useRef(0);

  const load = useCallback(() => {
    const g = ++generation.current;
    setLoading(true);
    fetchBrief()
      .then(
        (answer) => {
          if (g !== generation.current) return;
          setBrief(asBrief(answer));
          setError(null);
        },
        (e) => {
          if (g === generation.current) setError(normaliseError(e));
        },
      )
      .finally(() => {
        if (g === generation.current) setLoading(false);
      });
  }, []);

  useEffect(() => {
    load();
  }, [permitted, load]);

  useEffect(
    () =>
      listenWhileMounted(EVENTS.passRan, (e) => {
        if (BRIEF_PASSES.has(passRanKey(e.payload) ?? "")) load();
      }),
    [load],
  );

  useEffect(
    () => () => {
      generation.current++;
    },
    [],
  );

  return { brief, loading, error: permitted === true ? error : null, permitted, reload: load };
}

/** Subscribes a handler for a component's lifetime; answers the cleanup. */
type Watch = (handler: () => void) => () => void;
const onEvent =
  (event: string): Watch =>
  (handler) =>
    listenWhileMounted(event, () => handler());

/** Re-runs `read` on start and each time `watch` calls; answers of older reads are dropped. */
function useWatched<T>(read: () => Promise<T>, watch: Watch, fallback: T): T {
  const [value, setValue] = useState<T>(fallback);
  const generation = useRef(0);
  const fallbackRef = useRef(fallback);

  useEffect(() => {
    const run = () => {
      const g = ++generation.current;
      read().then(
        (v) => {
          if (g === generation.current) setValue(v);
        },
        () => {
          if (g === generation.current) setValue(fallbackRef.current);
        },
      );
    };
    run();
    const stop = watch(run);
    return () => {
      generation.current++;
      stop();
    };
  }, [read, watch]);

  return value;
}

/** The mailbox facets, read again whenever mail may have come in; null when they could not be read. */
export function useFacets(): unknown {
  return useWatched(indexMailboxFacets, onMailRead, null);
}

const onPassRan = onEvent(EVENTS.passRan);

// A pass's row says whether the mail overtook its last outcome (`stale`),
// which a mailbox connected or its first mail come in changes before any
// pass runs again: the rows are read again then too, so that what a pass
// said before the mail came does not stand over it until its next run.
const onPassRanOrMailRead: Watch = (handler) => {
  const stopRan = onPassRan(handler);
  const stopRead = onMailRead(handler);
  return () => {
    stopRan();
    stopRead();
  };
};

const readPasses = () => passStatus().then((rows) => (Array.isArray(rows) ? rows : []));

export interface PassWatch {
  rows: PassStatus[];
  byKey: (key: string) => PassStatus | null;
}

/** The background passes' rows; an answer that is not a list, or a failure, is the empty list. */
export function usePassStatus(): PassWatch {
  const rows = useWatched<PassStatus[]>(readPasses, onPassRanOrMailRead, []);
  const byKey = useCallback((key: string) => rows.find((r) => r.key === key) ?? null, [rows]);
  return { rows, byKey };
}

export interface Bodies {
  bodies: Record<string, EmailDetail>;
  failed: Record<string, string>;
}

/**
 * Fetches the bodies of the given messages, each id once while mounted: an
 * id asked before (answered, failed or still on its way) is not asked again
 * when the list changes, and an answer on its way when the list changed is
 * kept, so that a list that grows (a conversation read from the index, or
 * its messages as they come into view) never reads a body twice. The first
 * answer for an id stays; a failure keeps its message for that id.
 */
export function useBodies(ids: readonly string[], enabled: boolean): Bodies {
  const [state, setState] = useState<Bodies>({ bodies: {}, failed: {} });
  const asked = useRef(new Set<string>());
  const mounted = useRef(true);
  const key = ids.join("\n");

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!enabled) return;
    for (const id of key ? key.split("\n") : []) {
      if (asked.current.has(id)) continue;
      asked.current.add(id);
      email(id).then(
        (body) => {
          if (!mounted.current) return;
          setState((s) => (s.bodies[id] ? s : { bodies: { ...s.bodies, [id]: body }, failed: s.failed }));
        },
        (e) => {
          if (!mounted.current) return;
          const message = normaliseError(e).message;
          setState((s) => (s.bodies[id] ? s : { bodies: s.bodies, failed: { ...s.failed, [id]: message } }));
        },
      );
    }
  }, [key, enabled]);

  return state;
}

export type BodyView =
  | { kind: "error"; error: string }
  | { kind: "loading" }
  | { kind: "text"; text: string }
  | { kind: "purged"; at: string }
  | { kind: "absent"; state: string };

/** What a message's body area shows, from a fetched body and a fetch error. */
export function bodyView(body: EmailDetail | null | undefined, error: string | null | undefined): BodyView {
  if (error) return { kind: "error", error };
  if (!body) return { kind: "loading" };
  const text = typeof body.body_text === "string" ? body.body_text.trim() : "";
  if (text) return { kind: "text", text };
  if (body.body_state === "purged") return { kind: "purged", at: body.body_purged_at ?? "" };
  return { kind: "absent", state: body.body_state ?? "" };
}
