// The mailbox list: the local index first, the hosted mailbox when the
// index has nothing to show. The cloud pager over `emails` runs alongside at
// all times so the hosted list is ready the moment it is needed.
//
// A new filter reads the list afresh (`reread`). Whenever mail may have
// come in (onMailRead) the list is refreshed instead: only when the index's
// change mark moved since the list was last read, and keeping what is
// loaded (keptSpan), so that a background pass never takes the founder's
// place; a page being read meanwhile lands as well. Reads of an older
// filter, and refreshes overtaken by a later read, are ignored.
import { useCallback, useEffect, useRef, useState } from "react";
import { onMailRead } from "../ipc/client";
import {
  indexMailbox,
  indexMailboxSize,
  mailAccounts,
  mailSyncLocal,
  MAILBOX_PAGE,
  syncIndex,
  type MailboxFilter,
  type MailboxRow,
  type MailboxSize,
} from "../ipc/commands";
import { FEEDS, useCloudPager, type PagerState } from "./cloudPager";
import { keptSpan, rereadLimit } from "./keptSpan";

/** A filter beyond the mailbox itself: unread, starred, attachments, a noise class or a query. */
export function narrows(filter: MailboxFilter | null | undefined): boolean {
  if (!filter) return false;
  return Boolean(
    filter.unread || filter.starred || filter.attachments || filter.noiseClass || filter.query?.trim(),
  );
}

interface Local {
  items: MailboxRow[];
  hasMore: boolean;
}

export interface MailboxPagerState extends PagerState<unknown> {
  /** Reads the list afresh, from its first page. */
  reread: () => void;
  /** Reads it again when the index changed, keeping what is loaded; resolves once the list shows it. */
  refresh: () => Promise<void>;
  /** The items are the local index's (else the hosted mailbox's). */
  local: boolean;
  /** Raised each time the local list is read, whether or not its rows changed. */
  revision: number;
  /** Rows that refreshes brought above what was loaded, counted up from 0. */
  arrived: number;
}

/** The change mark of a size answer; null when the program gives none. */
const markOf = (size: MailboxSize | null): string | null => (typeof size?.mark === "string" ? size.mark : null);

export function useMailboxPager(
  scopes: readonly string[] | null | undefined,
  cloudPageSize = FEEDS.emails.pageSize,
  filter: MailboxFilter | null = null,
): MailboxPagerState {
  const cloud = useCloudPager("emails", scopes, FEEDS.emails.scope, FEEDS.emails.read, { limit: cloudPageSize });
  const [local, setLocal] = useState<Local | null>(null);
  const [firstReadDone, setFirstReadDone] = useState(false);
  const [size, setSize] = useState<MailboxSize | null>(null);
  const [reloading, setReloading] = useState(false);
  const [paging, setPaging] = useState(false);
  const [revision, setRevision] = useState(0);
  const [arrived, setArrived] = useState(0);
  // The filter's generation: a new filter drops every read and page of the old one.
  const generation = useRef(0);
  // Every read of the list: a later one overtakes an earlier one.
  const reads = useRef(0);
  // The change mark the list was last read under; null when unknown.
  const seenMark = useRef<string | null>(null);
  const pagingRef = useRef(false);
  const localRef = useRef<Local | null>(null);
  localRef.current = local;
  const filterKey = JSON.stringify(filter);
  const filterRef = useRef(filter);
  filterRef.current = filter;

  // One read of the list under the current filter. Without `shown` it is the
  // first page; with it, the refresh of what is shown. Answers whether it
  // was applied (neither overtaken nor of an old filter).
  const readList = useCallback(
    async (sizeAnswer: Promise<MailboxSize | null>, shown: Local | null): Promise<boolean> => {
      const g = generation.current;
      const r = ++reads.current;
      const f = filterRef.current;
      const stale = () => g !== generation.current || r !== reads.current;
      const oldest = shown?.items[shown.items.length - 1] ?? null;
      const limit = shown && oldest ? rereadLimit(shown.items.length, MAILBOX_PAGE) : MAILBOX_PAGE;
      let rows: unknown;
      try {
        rows = await indexMailbox(f, undefined, limit);
      } catch {
        if (stale()) return false;
        // A list on screen stays through a failed refresh; a first read that
        // fails hands over to the hosted mailbox.
        if (!shown) setLocal(null);
        return true;
      }
      if (stale()) return false;
      const list = (Array.isArray(rows) ? rows : []) as MailboxRow[];
      setRevision((n) => n + 1);
      if (list.length === 0 && f?.mailbox && !narrows(f)) {
        // The index has mail but this mailbox has none: an empty local
        // list, never the hosted mailbox.
        const s = await sizeAnswer;
        if (stale()) return false;
        if (s && s.total > 0) {
          setLocal({ items: [], hasMore: false });
          return true;
        }
      }
      if (list.length === 0 && !narrows(f)) {
        setLocal(null);
        return true;
      }
      if (!shown || !oldest) {
        setLocal({ items: list, hasMore: list.length === limit });
        return true;
      }
      // Over the list as it stands when this lands: a page may have joined it.
      setLocal((cur) => {
        const base = cur ?? shown;
        const kept = keptSpan(list, limit, oldest, base.items, base.hasMore);
        return { items: kept.items, hasMore: kept.hasMore };
      });
      const came = keptSpan(list, limit, oldest, shown.items, shown.hasMore).arrived;
      if (came > 0) setArrived((n) => n + came);
      return true;
    },
    [],
  );

  const reread = useCallback(() => {
    generation.current++;
    seenMark.current = null;
    pagingRef.current = false;
    setPaging(false);
    const g = generation.current;
    const sizeAnswer = indexMailboxSize().then(
      (s) => s,
      () => null,
    );
    void sizeAnswer.then((s) => {
      if (g === generation.current) setSize(s);
    });
    void readList(sizeAnswer, null).finally(() => {
      if (g === generation.current) setFirstReadDone(true);
    });
  }, [readList]);

  // The size first: its mark says whether the list can read differently
  // since it was last read. The list is read only when it can, or when the
  // program gives no mark; the mark is kept only from before the read it
  // decided, so that a change that lands during the read moves it again.
  const refreshOnce = useCallback(async () => {
    const g = generation.current;
    const size = await indexMailboxSize().then(
      (s) => s,
      () => null,
    );
    if (g !== generation.current) return;
    setSize(size);
    const mark = markOf(size);
    if (mark !== null && mark === seenMark.current) return;
    if (await readList(Promise.resolve(size), localRef.current)) seenMark.current = mark;
  }, [readList]);

  // Refreshes asked for while one runs are folded into one more after it,
  // and every caller waits for the last: a reload that asked for one while
  // the pass's event had already started another hears when the list shows
  // what came.
  const refreshing = useRef<Promise<void> | null>(null);
  const again = useRef(false);
  const refresh = useCallback((): Promise<void> => {
    if (refreshing.current) {
      again.current = true;
      return refreshing.current;
    }
    const run = async () => {
      do {
        again.current = false;
        await refreshOnce();
      } while (again.current);
    };
    const done = run().finally(() => {
      refreshing.current = null;
    });
    refreshing.current = done;
    return done;
  }, [refreshOnce]);

  useEffect(() => {
    reread();
  }, [filterKey, reread]);

  useEffect(() => onMailRead(() => void refresh()), [refresh]);

  useEffect(
    () => () => {
      generation.current++;
    },
    [],
  );

  const loadMoreLocal = useCallback(() => {
    const shown = localRef.current;
    if (pagingRef.current || !shown || !shown.hasMore || shown.items.length === 0) return;
    const g = generation.current;
    pagingRef.current = true;
    setPaging(true);
    const last = shown.items[shown.items.length - 1];
    indexMailbox(filterRef.current, last)
      .then(
        (rows) => {
          if (g !== generation.current) return;
          const list = Array.isArray(rows) ? rows : [];
          setLocal((cur) => {
            // A refresh that could not reach the old end has moved it: a page
            // read from there would leave a hole, and paging goes on from the new end.
            if (!cur || cur.items[cur.items.length - 1]?.id !== last.id) return cur;
            const seen = new Set(cur.items.map((m) => m.id));
            return {
              items: [...cur.items, ...list.filter((m) => !seen.has(m.id))],
              hasMore: list.length === MAILBOX_PAGE,
            };
          });
        },
        () => {
          if (g === generation.current) setLocal((cur) => (cur ? { ...cur, hasMore: false } : cur));
        },
      )
      .finally(() => {
        if (g !== generation.current) return;
        pagingRef.current = false;
        setPaging(false);
      });
  }, []);

  const reload = useCallback(async () => {
    setReloading(true);
    try {
      await syncIndex(false, () => {});
    } catch {
      // The refresh below shows what the index holds either way.
    }
    try {
      const accounts = await mailAccounts();
      if (Array.isArray(accounts) && accounts.length > 0) await mailSyncLocal(() => {});
    } catch {
      // As above.
    }
    // The local read's end is announced, and the refresh it started runs
    // by now: the reload waits for that one rather than asking again.
    await (refreshing.current ?? refresh());
    setReloading(false);
  }, [refresh]);

  const reloadAction = useCallback(() => void reload(), [reload]);

  if (local) {
    return {
      items: local.items,
      loading: reloading,
      paging,
      error: null,
      hasMore: local.hasMore,
      permitted: true,
      meta: size,
      loadMore: loadMoreLocal,
      reload: reloadAction,
      reread,
      refresh,
      local: true,
      revision,
      arrived,
    };
  }
  return {
    ...cloud,
    loading: cloud.loading || !firstReadDone || reloading,
    meta: null,
    reload: reloadAction,
    reread,
    refresh,
    local: false,
    revision,
    arrived: 0,
  };
}
