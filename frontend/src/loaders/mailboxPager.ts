// The mailbox list: the local index first, the hosted mailbox when the
// index has nothing to show. It is read again whenever mail may have come
// in (onMailRead). The cloud pager over `emails` runs alongside at
// all times so the hosted list is ready the moment it is needed.
//
// Every reread raises a generation number; answers of an older generation
// are ignored, so a slow read can never overwrite a newer one.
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
  reread: () => void;
  /** The items are the local index's (else the hosted mailbox's). */
  local: boolean;
}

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
  const generation = useRef(0);
  const pagingRef = useRef(false);
  const localRef = useRef<Local | null>(null);
  localRef.current = local;
  const filterKey = JSON.stringify(filter);
  const filterRef = useRef(filter);
  filterRef.current = filter;

  const reread = useCallback(() => {
    const g = ++generation.current;
    const f = filterRef.current;
    const stale = () => g !== generation.current;
    pagingRef.current = false;
    setPaging(false);
    const sizeAnswer = indexMailboxSize().then(
      (s) => s,
      () => null,
    );
    void sizeAnswer.then((s) => {
      if (!stale()) setSize(s);
    });
    indexMailbox(f)
      .then(
        async (rows) => {
          if (stale()) return;
          const list = Array.isArray(rows) ? rows : [];
          if (list.length === 0 && f?.mailbox && !narrows(f)) {
            // The index has mail but this mailbox has none: an empty local
            // list, never the hosted mailbox.
            const s = await sizeAnswer;
            if (stale()) return;
            if (s && s.total > 0) {
              setLocal({ items: [], hasMore: false });
              return;
            }
          }
          if (list.length > 0 || narrows(f)) setLocal({ items: list, hasMore: list.length === MAILBOX_PAGE });
          else setLocal(null);
        },
        () => {
          if (!stale()) setLocal(null);
        },
      )
      .finally(() => {
        if (!stale()) setFirstReadDone(true);
      });
  }, []);

  useEffect(() => {
    reread();
  }, [filterKey, reread]);

  // The list is read again whenever mail may have come in: the page that
  // was open while a mailbox was connected lists its mail as it arrives.
  useEffect(() => onMailRead(() => reread()), [reread]);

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
            if (!cur) return cur;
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
      // The reread below shows what the index holds either way.
    }
    // A local read, however it ends, is announced and read again by the
    // listener above; without one, the list is read again here.
    let readLocally = false;
    try {
      const accounts = await mailAccounts();
      if (Array.isArray(accounts) && accounts.length > 0) {
        readLocally = true;
        await mailSyncLocal(() => {});
      }
    } catch {
      // As above.
    }
    if (!readLocally) reread();
    setReloading(false);
  }, [reread]);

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
      local: true,
    };
  }
  return {
    ...cloud,
    loading: cloud.loading || !firstReadDone || reloading,
    meta: null,
    reload: reloadAction,
    reread,
    local: false,
  };
}
