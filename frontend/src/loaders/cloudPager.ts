// Cursor paging over one cloud feed. Nothing is asked before the session
// has named its scopes; the first page is loaded whenever the feed becomes
// permitted (and again when the caller's extra arguments change). One load
// at a time: a request made while one is under way is ignored. Answers
// that arrive after the inputs changed or the view went away are dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, normaliseError, type ErrorValue } from "../ipc/client";
import { SCOPES } from "../ipc/commands";

/** Whether a feed may be read: null while the scopes are unknown. */
export function permissionOf(scopes: readonly string[] | null | undefined, scope: string): boolean | null {
  if (!scopes) return null;
  return scopes.includes(scope);
}

export interface Page<T> {
  items: T[];
  next: string | null;
  meta?: unknown;
}

export type Reader<T> = (answer: unknown) => Page<T>;

export interface PagerState<T> {
  items: T[];
  loading: boolean;
  paging: boolean;
  error: ErrorValue | null;
  hasMore: boolean;
  permitted: boolean | null;
  meta: unknown;
  loadMore: () => void;
  reload: () => void;
}

function field(answer: unknown, name: string): unknown {
  return typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>)[name] : undefined;
}

function listField<T>(answer: unknown, name: string): T[] {
  const v = field(answer, name);
  return Array.isArray(v) ? (v as T[]) : [];
}

function nextCursor(answer: unknown): string | null {
  const v = field(answer, "next_cursor");
  return typeof v === "string" ? v : null;
}

/** The cloud feeds: command, scope, page size and how one answer reads. */
export const FEEDS = {
  emails: {
    command: "emails",
    scope: SCOPES.email,
    pageSize: 40,
    read: (a: unknown) => ({ items: listField(a, "emails"), next: nextCursor(a) }),
  },
  calendar: {
    command: "calendar",
    scope: SCOPES.calendar,
    pageSize: 50,
    read: (a: unknown) => ({ items: listField(a, "events"), next: nextCursor(a), meta: field(a, "window") ?? null }),
  },
  contacts: {
    command: "contacts",
    scope: SCOPES.contacts,
    pageSize: 100,
    read: (a: unknown) => ({ items: listField(a, "contacts"), next: nextCursor(a) }),
  },
  tasks: {
    command: "tasks",
    scope: SCOPES.tasks,
    pageSize: 100,
    read: (a: unknown) => ({ items: listField(a, "tasks"), next: nextCursor(a) }),
  },
} as const;

interface Held<T> {
  items: T[];
  loading: boolean;
  paging: boolean;
  error: ErrorValue | null;
  hasMore: boolean;
  meta: unknown;
}

export function useCloudPager<T = unknown>(
  command: string,
  scopes: readonly string[] | null | undefined,
  feedScope: string,
  reader: Reader<T>,
  extra: Record<string, unknown> = {},
): PagerState<T> {
  const permitted = permissionOf(scopes, feedScope);
  const extraKey = JSON.stringify(extra);
  const [held, setHeld] = useState<Held<T>>({
    items: [],
    loading: false,
    paging: false,
    error: null,
    hasMore: false,
    meta: null,
  });
  const cursor = useRef<string | null>(null);
  const busy = useRef(false);
  const generation = useRef(0);
  const inputs = useRef({ command, reader, extra });
  inputs.current = { command, reader, extra };

  const load = useCallback((further: boolean) => {
    if (busy.current) return;
    busy.current = true;
    const g = generation.current;
    setHeld((s) => (further ? { ...s, paging: true } : { ...s, loading: true }));
    const { command, reader, extra } = inputs.current;
    invoke(command, { ...extra, cursor: further ? cursor.current : null })
      .then(
        (answer) => {
          if (g !== generation.current) return;
          const page = reader(answer);
          cursor.current = page.next ?? null;
          const hasMore = cursor.current !== null;
          setHeld((s) => ({
            ...s,
            items: further ? [...s.items, ...page.items] : page.items,
            meta: further ? s.meta : (page.meta ?? null),
            error: null,
            hasMore,
          }));
        },
        (e) => {
          if (g !== generation.current) return;
          setHeld((s) => ({ ...s, error: normaliseError(e) }));
        },
      )
      .finally(() => {
        if (g !== generation.current) return;
        busy.current = false;
        setHeld((s) => ({ ...s, loading: false, paging: false }));
      });
  }, []);

  useEffect(() => {
    if (permitted !== true) return;
    generation.current++;
    busy.current = false;
    cursor.current = null;
    load(false);
  }, [permitted, command, extraKey, load]);

  useEffect(
    () => () => {
      generation.current++;
    },
    [],
  );

  const loadMore = useCallback(() => {
    if (cursor.current !== null) load(true);
  }, [load]);

  const reload = useCallback(() => {
    if (busy.current) return;
    cursor.current = null;
    load(false);
  }, [load]);

  return { ...held, permitted, loadMore, reload };
}
