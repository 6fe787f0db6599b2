// A reread that keeps what the founder has loaded. The mailbox list and an
// open conversation each show one unbroken span of messages from the
// newest, in the index's order (received time, then id, both descending),
// grown page by page. When mail may have come in they are read again from
// the newest, past the oldest row shown; what stood above that row is
// replaced by what stands there now (new mail, changed flags, rows gone),
// the rows below it stay, and so does a page that landed while the reread
// ran. A span that held everything holds everything after, older mail that
// came in included. A reread that does not reach the oldest row (more new
// mail than its margin) shows what it read, newest first, and leaves the
// rest to paging: the span stays unbroken either way.

/** What a span is ordered by. */
export interface Ordered {
  id: string;
  received_at: string;
}

export interface KeptSpan<T> {
  items: T[];
  hasMore: boolean;
  /** Rows now above the oldest that were not shown before: what came in (or came to match). */
  arrived: number;
}

/** Whether `a` stands after `b` in the index's order (it is older). */
export function olderThan(a: Ordered, b: Ordered): boolean {
  return a.received_at < b.received_at || (a.received_at === b.received_at && a.id < b.id);
}

/** How many rows a reread asks for to reach past the oldest of `shown` rows. */
export const rereadLimit = (shown: number, page: number) => shown + page;

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/**
 * The span after a reread. `answer` is the index's newest rows, at most
 * `limit`; `oldest` is the oldest row shown when the reread was asked;
 * `current` and `hasMore` are the span now, which may have grown by a page
 * since. Rows that did not change keep their objects, so that what is
 * drawn from them is not drawn again.
 */
export function keptSpan<T extends Ordered>(
  answer: readonly T[],
  limit: number,
  oldest: Ordered,
  current: readonly T[],
  hasMore: boolean,
): KeptSpan<T> {
  const before = new Map(current.map((m) => [m.id, m]));
  const keep = (m: T) => {
    const had = before.get(m.id);
    return had && same(had, m) ? had : m;
  };
  if (!hasMore) {
    // Everything was loaded: it still is, older mail that came in included.
    const arrived = answer.filter((m) => !before.has(m.id)).length;
    return { items: answer.map(keep), hasMore: answer.length >= limit, arrived };
  }
  const above = answer.filter((m) => !olderThan(m, oldest));
  const beyond = answer.length - above.length;
  const arrived = above.filter((m) => !before.has(m.id)).length;
  if (beyond === 0 && answer.length >= limit) {
    // Not reached: the newest `limit` rows, and paging goes on from there.
    return { items: answer.map(keep), hasMore: true, arrived };
  }
  const seen = new Set(above.map((m) => m.id));
  const below = current.filter((m) => olderThan(m, oldest) && !seen.has(m.id));
  const items = [...above.map(keep), ...below];
  if (below.length > 0) return { items, hasMore, arrived };
  // Nothing shown below the oldest: the answer says whether more is there.
  return { items, hasMore: beyond > 0, arrived };
}
