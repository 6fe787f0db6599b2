// The pure rules of the mailbox list: the mailboxes and toggles, the
// navigation built from the facets, the filter the pager is given, the day
// groups, the count line and the notes above the list.
import type { NavGroup, NavItem } from "../../components/NavList";
import type { SelectOption } from "../../components/Select";
import type { MailboxFilter, MailboxSize, PassStatus } from "../../ipc/commands";
import type { MailboxMessage } from "../../ipc/mail";
import { groupHeading, relativePast } from "../../lib/format";
import { LIST } from "./texts";

type CountKind = "unread" | "total" | "none";

interface Mailbox {
  id: string;
  label: string;
  group: "box" | "gmail" | "ovel";
  count: CountKind;
}

export const MAILBOXES: readonly Mailbox[] = [
  { id: "inbox", label: "Inbox", group: "box", count: "unread" },
  { id: "starred", label: "Starred", group: "box", count: "total" },
  { id: "sent", label: "Sent", group: "box", count: "none" },
  { id: "spam", label: "Spam", group: "box", count: "total" },
  { id: "all", label: "All mail", group: "box", count: "none" },
  { id: "updates", label: "Updates", group: "gmail", count: "unread" },
  { id: "forums", label: "Forums", group: "gmail", count: "unread" },
  { id: "promotions", label: "Promotions", group: "gmail", count: "unread" },
  { id: "social", label: "Social", group: "gmail", count: "unread" },
  { id: "people", label: "People", group: "ovel", count: "unread" },
  { id: "alerts", label: "Alerts", group: "ovel", count: "unread" },
  { id: "calendar", label: "Calendar", group: "ovel", count: "unread" },
];

export type Toggle = "unread" | "attachments";

export const TOGGLES: readonly { id: Toggle; label: string }[] = [
  { id: "unread", label: "Unread" },
  { id: "attachments", label: "Attachments" },
];

export const isToggle = (id: string): id is Toggle => TOGGLES.some((t) => t.id === id);

export function mailboxLabel(id: string): string {
  return MAILBOXES.find((m) => m.id === id)?.label ?? "Mail";
}

export interface FacetRow {
  id: string;
  total: number;
  unread: number;
}

export interface Facets {
  mailboxes: FacetRow[];
  unreadWithoutFlags: number;
}

const isCount = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0;

/** The facets answer, keeping the well-formed mailbox rows; null for anything that is not an object. */
export function readFacets(v: unknown): Facets | null {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return null;
  const f = v as Record<string, unknown>;
  const rows = Array.isArray(f.mailboxes) ? f.mailboxes : [];
  const mailboxes = rows.filter(
    (r): r is FacetRow =>
      typeof r === "object" && r !== null && typeof r.id === "string" && isCount(r.total) && isCount(r.unread),
  );
  return { mailboxes, unreadWithoutFlags: isCount(f.unreadWithoutFlags) ? f.unreadWithoutFlags : 0 };
}

export function facetRow(facets: Facets | null, id: string): FacetRow | null {
  return facets?.mailboxes.find((r) => r.id === id) ?? null;
}

function item(m: Mailbox, facets: Facets | null): NavItem {
  const row = facetRow(facets, m.id);
  const count = m.count === "none" || !row ? 0 : m.count === "unread" ? row.unread : row.total;
  // The list shows conversations; the figure counts messages, and says so.
  const countLabel = count > 0 ? (m.count === "unread" ? LIST.navUnread(count) : LIST.navTotal(count)) : undefined;
  return { id: m.id, label: m.label, count, countLabel };
}

/** The mailboxes the navigation shows: the Gmail ones only while they hold mail. */
function shownMailboxes(facets: Facets | null): Mailbox[] {
  return MAILBOXES.filter((m) => m.group !== "gmail" || (facetRow(facets, m.id)?.total ?? 0) > 0);
}

export function navGroups(facets: Facets | null): NavGroup[] {
  const shown = shownMailboxes(facets);
  const of = (group: Mailbox["group"]) => shown.filter((m) => m.group === group).map((m) => item(m, facets));
  const gmail = of("gmail");
  return [
    { items: of("box") },
    ...(gmail.length ? [{ heading: "Gmail", items: gmail }] : []),
    { heading: "Ovel sorted", items: of("ovel") },
    { heading: "Show only", items: TOGGLES.map((t) => ({ id: t.id, label: t.label })) },
  ];
}

/** The narrow window's select: the same mailboxes, no toggles. */
export function mailboxOptions(facets: Facets | null): SelectOption[] {
  return shownMailboxes(facets).map((m) => ({ value: m.id, label: m.label }));
}

export interface Filters {
  mailbox: string;
  toggles: readonly Toggle[];
  /** The submitted search text. */
  query: string;
}

export function filterActive(f: Filters): boolean {
  return f.toggles.length > 0 || f.query.trim() !== "";
}

/** The filter the pager sends: only what is set, so the program reads every other field as its default. */
export function pagerFilter(f: Filters): MailboxFilter {
  const filter: MailboxFilter = {};
  if (f.mailbox !== "all") filter.mailbox = f.mailbox;
  if (f.toggles.includes("unread")) filter.unread = true;
  if (f.toggles.includes("attachments")) filter.attachments = true;
  if (f.query.trim()) filter.query = f.query;
  return filter;
}

export interface DayGroup {
  heading: string;
  rows: MailboxMessage[];
}

/** Consecutive messages share a group while their day heading is the same. */
export function dayGroups(rows: readonly MailboxMessage[], now: Date): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const row of rows) {
    const heading = groupHeading(row.received_at, now);
    const last = groups[groups.length - 1];
    if (last && last.heading === heading) last.rows.push(row);
    else groups.push({ heading, rows: [row] });
  }
  return groups;
}

/**
 * One row per conversation, where its newest loaded message stands (the list
 * comes newest first): that message, marked unread, starred or with an
 * attachment when any loaded message of its conversation is.
 */
export function conversationRows(rows: readonly MailboxMessage[]): MailboxMessage[] {
  const first = new Map<string, MailboxMessage>();
  const marks = new Map<string, { unread: boolean; starred: boolean; attachments: boolean }>();
  for (const r of rows) {
    if (!first.has(r.thread_id)) first.set(r.thread_id, r);
    const m = marks.get(r.thread_id) ?? { unread: false, starred: false, attachments: false };
    marks.set(r.thread_id, {
      unread: m.unread || !r.is_read,
      starred: m.starred || Boolean(r.is_starred),
      attachments: m.attachments || Boolean(r.has_attachments),
    });
  }
  return [...first.values()].map((r) => {
    const m = marks.get(r.thread_id)!;
    const same = m.unread === !r.is_read && m.starred === Boolean(r.is_starred) && m.attachments === Boolean(r.has_attachments);
    // The message itself when its own marks are the conversation's, so that a
    // day whose conversations did not change is not drawn again.
    return same ? r : { ...r, is_read: !m.unread, is_starred: m.starred, has_attachments: m.attachments };
  });
}

/**
 * How many messages a row's conversation has: the index's count of its
 * thread in every mailbox when the row carries it (a mailbox shows only part
 * of a conversation, and only what is loaded of it), else its loaded ones.
 */
export function conversationCount(row: MailboxMessage, loaded: ReadonlyMap<string, number>): number {
  const seen = loaded.get(row.thread_id) ?? 1;
  const total = row.thread_count;
  return typeof total === "number" && Number.isFinite(total) ? Math.max(total, seen) : seen;
}

/** How many loaded messages each conversation has. */
export function threadCounts(rows: readonly MailboxMessage[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const r of rows) counts.set(r.thread_id, (counts.get(r.thread_id) ?? 0) + 1);
  return counts;
}

export interface CountInputs {
  loading: boolean;
  filters: Filters;
  loaded: readonly MailboxMessage[];
  hasMore: boolean;
  /** The facet row of the current mailbox. */
  row: FacetRow | null;
  /** The local index's size; null when the list is the hosted mailbox. */
  size: MailboxSize | null;
  local: boolean;
  /** The mail progress names the mailbox's address. */
  progressAddress: boolean;
}

/**
 * The line over the list. It counts messages; the list shows one row per
 * conversation, so where the loaded messages are of fewer conversations it
 * says both ("10 messages in 1 conversation").
 */
export function countLine(c: CountInputs): string {
  if (c.loading) return LIST.reading;
  const n = c.loaded.length;
  const rows = new Set(c.loaded.map((m) => m.thread_id)).size;
  const inRows = rows !== n ? LIST.inConversations(rows) : "";
  if (filterActive(c.filters)) {
    const q = c.filters.query.trim();
    const more = c.hasMore ? LIST.loadedSoFar : "";
    const count = inRows ? LIST.messages(n) + inRows + more : n.toLocaleString() + (more || LIST.matches(n));
    return `${count}${q ? LIST.forQuery(q) : ""}`;
  }
  const total = c.row?.total ?? c.size?.total ?? n;
  let line = LIST.messages(total);
  if (!c.hasMore && n === total) line += inRows;
  if (c.row && c.row.unread > 0) line += LIST.unread(c.row.unread);
  if (c.hasMore) line += LIST.shown(n) + inRows;
  const unanalysed = c.local ? (c.size?.unanalysed ?? 0) : c.loaded.filter((m) => !m.analysis).length;
  if (!c.progressAddress && !c.row && unanalysed > 0) line += LIST.notReadYet(unanalysed);
  return line;
}

/**
 * The note about the triage pass's last failed run, or null; none for a run
 * the mail has overtaken (it failed before the mail now here existed).
 */
export function triageNote(status: PassStatus | null, now: Date): string | null {
  const outcome = status?.lastOutcome?.trim();
  if (!status || status.lastOk !== false || status.stale || !outcome) return null;
  return LIST.triageFailed(relativePast(status.lastRunAt, now), outcome);
}
