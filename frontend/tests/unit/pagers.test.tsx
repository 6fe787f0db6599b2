import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FEEDS, useCloudPager } from "../../src/loaders/cloudPager";
import { keptSpan } from "../../src/loaders/keptSpan";
import { useMailboxPager } from "../../src/loaders/mailboxPager";
import { mailConnectImap, mailSyncLocal } from "../../src/ipc/commands";
import { FakeShell, settle } from "./fakeShell";

const rows = (from: number, n: number) =>
  Array.from({ length: n }, (_, i) => ({
    id: `m${from + i}`,
    received_at: new Date(Date.UTC(2025, 2, 1) - (from + i) * 60_000).toISOString(),
  }));

async function flush() {
  await act(() => settle());
}

describe("cloud pager", () => {
  const useEmails = (scopes: string[] | null) =>
    useCloudPager("emails", scopes, FEEDS.emails.scope, FEEDS.emails.read, { limit: 40 });

  it("asks nothing until the scopes are known, then pages by the kept cursor", async () => {
    const shell = new FakeShell();
    const { result, rerender } = renderHook(({ scopes }) => useEmails(scopes), {
      initialProps: { scopes: null as string[] | null },
    });
    await flush();
    expect(shell.calls).toHaveLength(0);
    expect(result.current.permitted).toBeNull();

    rerender({ scopes: ["ovel.brief.read", "ovel.email.read"] });
    const first = await shell.next("emails");
    expect(first.args).toEqual({ limit: 40, cursor: null });
    expect(result.current.loading).toBe(true);
    first.ok({ emails: [{ id: "a" }, { id: "b" }], next_cursor: "c2" });
    await flush();
    expect(result.current.items).toEqual([{ id: "a" }, { id: "b" }]);
    expect(result.current.hasMore).toBe(true);
    expect(shell.callsOf("emails")).toHaveLength(1);

    act(() => result.current.loadMore());
    act(() => result.current.loadMore()); // ignored: a load is under way
    const second = await shell.next("emails");
    expect(second.args).toEqual({ limit: 40, cursor: "c2" });
    expect(result.current.paging).toBe(true);
    second.ok({ emails: [{ id: "c" }], next_cursor: null });
    await flush();
    expect(shell.callsOf("emails")).toHaveLength(2);
    expect(result.current.items.map((e) => (e as { id: string }).id)).toEqual(["a", "b", "c"]);
    expect(result.current.hasMore).toBe(false);

    act(() => result.current.loadMore()); // no cursor: nothing
    await flush();
    expect(shell.callsOf("emails")).toHaveLength(2);

    act(() => result.current.reload());
    const third = await shell.next("emails");
    expect(third.args).toEqual({ limit: 40, cursor: null });
    third.ok({ emails: [{ id: "z" }], next_cursor: null });
    await flush();
    expect(result.current.items).toEqual([{ id: "z" }]);
  });

  it("keeps its items when a further page fails, and never asks without the scope", async () => {
    const shell = new FakeShell();
    const { result, rerender } = renderHook(({ scopes }) => useEmails(scopes), {
      initialProps: { scopes: ["ovel.email.read"] as string[] | null },
    });
    (await shell.next("emails")).ok({ emails: [{ id: "a" }], next_cursor: "c2" });
    await flush();
    act(() => result.current.loadMore());
    (await shell.next("emails")).err({ kind: "RateLimited", message: "Slow down." });
    await flush();
    expect(result.current.items).toEqual([{ id: "a" }]);
    expect(result.current.error).toEqual({ kind: "RateLimited", message: "Slow down." });
    expect(result.current.paging).toBe(false);

    rerender({ scopes: ["ovel.tasks.read"] });
    await flush();
    expect(result.current.permitted).toBe(false);
    expect(shell.callsOf("emails")).toHaveLength(2);
  });

  it("takes the meta from the first page only", async () => {
    const shell = new FakeShell();
    const { result } = renderHook(() =>
      useCloudPager("calendar", ["ovel.calendar.read"], FEEDS.calendar.scope, FEEDS.calendar.read, { limit: 50 }),
    );
    (await shell.next("calendar")).ok({ events: [1], next_cursor: "n", window: { from: "A" } });
    await flush();
    act(() => result.current.loadMore());
    (await shell.next("calendar")).ok({ events: [2], next_cursor: null, window: { from: "B" } });
    await flush();
    expect(result.current.meta).toEqual({ from: "A" });
    expect(result.current.items).toEqual([1, 2]);
  });
});

describe("mailbox pager", () => {
  it("pages the local index from the last row and shows each message once", async () => {
    const shell = new FakeShell().on("index_mailbox_size", { total: 900, unanalysed: 0 });
    const filter = { mailbox: "INBOX" };
    const { result } = renderHook(() => useMailboxPager(null, 40, filter));
    const first = await shell.next("index_mailbox");
    expect(first.args).toEqual({ limit: 200, filter });
    first.ok(rows(0, 200));
    await flush();
    expect(result.current.items).toHaveLength(200);
    expect(result.current.hasMore).toBe(true);
    expect(result.current.permitted).toBe(true);
    expect(result.current.meta).toEqual({ total: 900, unanalysed: 0 });
    // The hosted mailbox is not asked while the session's scopes are unknown.
    expect(shell.callsOf("emails")).toHaveLength(0);

    act(() => result.current.loadMore());
    const next = await shell.next("index_mailbox");
    expect(next.args).toEqual({ limit: 200, beforeAt: rows(199, 1)[0].received_at, beforeId: "m199", filter });
    next.ok(rows(198, 200)); // the answer repeats two rows already shown
    await flush();
    expect(result.current.items).toHaveLength(398);
    expect(new Set(result.current.items.map((m) => (m as { id: string }).id)).size).toBe(398);
    expect(result.current.hasMore).toBe(true);
  });

  it("ignores an answer of an older reread", async () => {
    const shell = new FakeShell().on("index_mailbox_size", { total: 3, unanalysed: 0 });
    const { result } = renderHook(() => useMailboxPager(null, 40, null));
    const older = await shell.next("index_mailbox");
    await flush();
    expect(shell.emit("ovel://index-synced")).toBe(true);
    const newer = await shell.next("index_mailbox");
    newer.ok(rows(0, 1));
    await flush();
    older.ok(rows(10, 2));
    await flush();
    expect(result.current.items.map((m) => (m as { id: string }).id)).toEqual(["m0"]);
  });

  // A page open while a mailbox is connected: no hosted sync ever comes, so
  // the list is read again when the background mail pass runs and when a
  // read this window started (the connect's first read) ends.
  it("reads the list again when mail may have come in, and only then", async () => {
    let stored = 0;
    const shell = new FakeShell()
      .on("index_mailbox_size", (c) => c.ok({ total: stored, unanalysed: 0 }))
      .on("index_mailbox", (c) => c.ok(rows(0, stored)))
      .on("mail_connect_imap", { id: "a1", provider: "imap", address: "me@x", lastSyncAt: null, imapHost: "x" })
      .on("mail_sync_local", (c) => {
        stored = 3;
        c.ok([]);
      });
    const { result } = renderHook(() => useMailboxPager(null, 40, null));
    await flush();
    expect(result.current.local).toBe(false);
    const reads = () => shell.callsOf("index_mailbox").length;
    const before = reads();
    await act(async () => {
      await mailConnectImap("me@x", "pw", { host: "x" });
      await mailSyncLocal(() => {});
    });
    await flush();
    expect(result.current.local).toBe(true);
    expect(result.current.items).toHaveLength(3);
    expect(reads()).toBe(before + 2);
    shell.emit("ovel://pass-ran", ["triage", "1 kept of 4"]);
    await flush();
    expect(reads()).toBe(before + 2);
    stored = 4;
    shell.emit("ovel://pass-ran", ["mail", "1 new from your mailboxes"]);
    await flush();
    expect(reads()).toBe(before + 3);
    expect(result.current.items).toHaveLength(4);
  });

  it("shows an empty mailbox as empty when the index has other mail, never the hosted one", async () => {
    const shell = new FakeShell()
      .on("index_mailbox_size", { total: 12, unanalysed: 0 })
      .on("index_mailbox", [])
      .on("emails", { emails: [{ id: "cloud" }], next_cursor: null });
    const { result } = renderHook(() => useMailboxPager(["ovel.email.read"], 40, { mailbox: "Archive" }));
    await flush();
    expect(result.current.items).toEqual([]);
    expect(result.current.hasMore).toBe(false);
    expect(result.current.meta).toEqual({ total: 12, unanalysed: 0 });
    expect(shell.callsOf("emails")).toHaveLength(1); // it runs alongside, unseen
  });

  it("hands over to the hosted mailbox when the index has nothing or cannot be read", async () => {
    for (const local of [(c: { ok(v: unknown): void }) => c.ok([]), (c: { err(v: unknown): void }) => c.err("the local index was never opened")]) {
      const shell = new FakeShell()
        .on("index_mailbox_size", { total: 0, unanalysed: 0 })
        .on("emails", { emails: [{ id: "cloud" }], next_cursor: "n" });
      const { result, unmount } = renderHook(() => useMailboxPager(["ovel.email.read"], 40, { mailbox: "INBOX" }));
      const read = await shell.next("index_mailbox");
      await flush();
      expect(result.current.loading).toBe(true); // the first local read has not finished
      local(read);
      await flush();
      expect(result.current.items).toEqual([{ id: "cloud" }]);
      expect(result.current.meta).toBeNull();
      expect(result.current.hasMore).toBe(true);
      expect(result.current.loading).toBe(false);
      unmount();
    }
  });

  it("reloads by syncing the hosted and the local mailboxes, ignoring their failures", async () => {
    const shell = new FakeShell()
      .on("index_mailbox_size", { total: 1, unanalysed: 0 })
      .on("index_mailbox", rows(0, 1))
      .on("index_sync", (c) => c.err("could not reach Ovel"))
      .on("mail_accounts", [{ id: "a1", provider: "imap", address: "me@x", lastSyncAt: null, imapHost: "x" }])
      .on("mail_sync_local", (c) => c.err("the mailbox refused the password"));
    const { result } = renderHook(() => useMailboxPager(null, 40, null));
    await flush();
    act(() => result.current.reload());
    expect(result.current.loading).toBe(true);
    await flush();
    expect(shell.callsOf("index_sync")[0].args).toEqual({ full: false, onEvent: { channel: expect.any(Number) } });
    expect(shell.callsOf("mail_sync_local")).toHaveLength(1);
    expect(shell.callsOf("index_mailbox")).toHaveLength(2);
    expect(result.current.loading).toBe(false);
  });
});

describe("a reread that keeps what is loaded", () => {
  const ids = (rs: readonly { id: string }[]) => rs.map((m) => m.id);
  // m0 is the newest; "new" rows stand above it.
  const fresh = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ id: `new${i}`, received_at: new Date(Date.UTC(2025, 2, 2) - i * 60_000).toISOString() }));
  const shown = rows(0, 6);
  const oldest = shown[5];

  it.each([
    {
      what: "new mail above: everything shown stays, below what came",
      answer: [...fresh(2), ...rows(0, 9)],
      limit: 11,
      current: shown,
      items: [...ids(fresh(2)), ...ids(shown)],
      hasMore: true,
      arrived: 2,
    },
    {
      what: "the index ends at the oldest shown: nothing more to page",
      answer: [...fresh(1), ...rows(0, 6)],
      limit: 11,
      current: shown,
      items: [...ids(fresh(1)), ...ids(shown)],
      hasMore: false,
      arrived: 1,
    },
    {
      what: "a row gone and none new: the rest stays, nothing counts as come",
      answer: [...rows(0, 2), ...rows(3, 6)],
      limit: 11,
      current: shown,
      items: ["m0", "m1", "m3", "m4", "m5"],
      hasMore: true,
      arrived: 0,
    },
    {
      what: "a page landed while it ran: the page stays below",
      answer: rows(0, 11),
      limit: 11,
      current: rows(0, 9),
      items: ids(rows(0, 9)),
      hasMore: true,
      arrived: 0,
    },
    {
      what: "more new mail than the margin: the newest, and paging from there",
      answer: fresh(11),
      limit: 11,
      current: shown,
      items: ids(fresh(11)),
      hasMore: true,
      arrived: 11,
    },
  ])("$what", ({ answer, limit, current, items, hasMore, arrived }) => {
    const got = keptSpan(answer, limit, oldest, current, true);
    expect(ids(got.items)).toEqual(items);
    expect(got.hasMore).toBe(hasMore);
    expect(got.arrived).toBe(arrived);
  });

  it("holds everything after when it held everything, older mail that came in included", () => {
    const got = keptSpan([...fresh(1), ...rows(0, 8)], 12, oldest, shown, false);
    expect(ids(got.items)).toEqual([...ids(fresh(1)), ...ids(rows(0, 8))]);
    expect(got.hasMore).toBe(false);
    expect(got.arrived).toBe(3);
  });

  it("keeps the objects of rows that did not change and takes the new ones of rows that did", () => {
    const answer = rows(0, 6).map((m, i) => (i === 2 ? { ...m, is_read: true } : { ...m }));
    const got = keptSpan(answer, 12, oldest, shown, true);
    expect(got.items.map((m, i) => m === shown[i])).toEqual([true, true, false, true, true, true]);
    expect(got.items[2]).toEqual({ ...shown[2], is_read: true });
  });
});

describe("mailbox pager refreshes", () => {
  // An index of `stored` rows, newest first, answered page by page as the program does.
  function indexOf(stored: { id: string; received_at: string }[]) {
    return (c: { args: Record<string, unknown>; ok(v: unknown): void }) => {
      const start = c.args.beforeId ? stored.findIndex((m) => m.id === c.args.beforeId) + 1 : 0;
      c.ok(stored.slice(start, start + Number(c.args.limit)));
    };
  }
  const reads = (shell: FakeShell) => shell.callsOf("index_mailbox").map((c) => [c.args.limit, c.args.beforeId ?? null]);

  it("reads the list again only when the change mark moved, and keeps every row loaded", async () => {
    let stored = rows(0, 500);
    let mark = "1";
    const shell = new FakeShell()
      .on("index_mailbox_size", (c) => c.ok({ total: stored.length, unanalysed: 0, mark }))
      .on("index_mailbox", (c) => indexOf(stored)(c));
    const { result } = renderHook(() => useMailboxPager(null, 40, { mailbox: "inbox" }));
    await flush();
    act(() => result.current.loadMore());
    await flush();
    expect(result.current.items).toHaveLength(400);
    const before = result.current.items.slice();

    // The first pass after opening reads (the mark the list was read under is
    // not known), past the 400 shown; three messages came.
    stored = [...Array.from({ length: 3 }, (_, i) => ({ id: `n${i}`, received_at: new Date(Date.UTC(2025, 2, 2) + i).toISOString() })), ...stored];
    mark = "2";
    shell.emit("ovel://pass-ran", ["mail", "3 new from your mailboxes"]);
    await flush();
    expect(reads(shell)).toEqual([[200, null], [200, "m199"], [600, null]]);
    expect(result.current.items).toHaveLength(403);
    expect(result.current.items.slice(3)).toEqual(before);
    expect(result.current.arrived).toBe(3);
    expect(result.current.hasMore).toBe(true);

    // Passes that changed nothing read nothing.
    for (let i = 0; i < 3; i++) shell.emit("ovel://pass-ran", ["mail", "nothing new"]);
    await flush();
    expect(shell.callsOf("index_mailbox")).toHaveLength(3);

    mark = "3";
    stored = stored.filter((m) => m.id !== "m7");
    shell.emit("ovel://pass-ran", ["mail", "1 removed"]);
    await flush();
    expect(reads(shell).at(-1)).toEqual([603, null]);
    expect(result.current.items).toHaveLength(402);
    expect(result.current.items.map((m) => (m as { id: string }).id)).not.toContain("m7");
  });

  it("lets a page being read land through a refresh", async () => {
    let stored = rows(0, 450);
    let mark = "1";
    const shell = new FakeShell().on("index_mailbox_size", (c) => c.ok({ total: stored.length, unanalysed: 0, mark }));
    const { result } = renderHook(() => useMailboxPager(null, 40, { mailbox: "inbox" }));
    indexOf(stored)(await shell.next("index_mailbox"));
    await flush();
    act(() => result.current.loadMore());
    const page = await shell.next("index_mailbox");
    expect(result.current.paging).toBe(true);

    stored = [{ id: "n0", received_at: new Date(Date.UTC(2025, 2, 2)).toISOString() }, ...stored];
    mark = "2";
    shell.emit("ovel://pass-ran", ["mail", "1 new"]);
    indexOf(stored)(await shell.next("index_mailbox"));
    await flush();
    expect(result.current.items).toHaveLength(201);
    expect(result.current.paging).toBe(true);

    indexOf(stored)(page);
    await flush();
    expect(result.current.paging).toBe(false);
    const got = result.current.items.map((m) => (m as { id: string }).id);
    expect(got).toEqual(["n0", ...rows(0, 400).map((m) => m.id)]);
    expect(result.current.hasMore).toBe(true);
  });

  it("a reload waits for the list to show what came, and counts it", async () => {
    let stored = rows(0, 3);
    let mark = "1";
    const shell = new FakeShell()
      .on("index_mailbox_size", (c) => c.ok({ total: stored.length, unanalysed: 0, mark }))
      .on("index_mailbox", (c) => indexOf(stored)(c))
      .on("index_sync", {})
      .on("mail_accounts", [{ id: "a1", provider: "imap", address: "me@x", lastSyncAt: null, imapHost: "x" }])
      .on("mail_sync_local", (c) => {
        stored = [{ id: "n0", received_at: new Date(Date.UTC(2025, 2, 2)).toISOString() }, ...stored];
        mark = "2";
        c.ok({});
      });
    const { result } = renderHook(() => useMailboxPager(null, 40, null));
    await flush();
    shell.off("index_mailbox");
    act(() => result.current.reload());
    const read = await shell.next("index_mailbox");
    await flush();
    // The mail came; loading ends only once the list shows it.
    expect(result.current.loading).toBe(true);
    indexOf(stored)(read);
    await flush();
    expect(result.current.loading).toBe(false);
    expect(result.current.items).toHaveLength(4);
    expect(result.current.arrived).toBe(1);
    expect(shell.callsOf("index_mailbox")).toHaveLength(2);
  });
});
