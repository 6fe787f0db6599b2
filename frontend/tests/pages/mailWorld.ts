// The mail the page tests read: message rows, facets, progress and bodies
// as the program answers them, and the way onto the mail page.
import type { Page } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { allowProblems, expect } from "./fixtures";
import { LOCAL_ONLY, openApp } from "./sessions";

/** Wednesday 18 March 2026, 10:00 in London (GMT). */
export const NOW = new Date("2026-03-18T10:00:00Z");
export const MIN = 60_000;
export const HOUR = 60 * MIN;
export const ago = (ms: number) => new Date(NOW.getTime() - ms).toISOString();

export interface Row {
  id: string;
  thread_id: string;
  received_at: string;
  from: { name: string | null; email: string };
  subject: string | null;
  snippet: string | null;
  is_read: boolean;
  is_starred: boolean;
  has_attachments: boolean;
  importance_score: number | null;
  analysis: { intent: string | null; needs_reply: boolean; summary: string | null; urgency: string | null } | null;
  /** The index's count of the thread in every mailbox (local rows only). */
  thread_count?: number;
}

export const ANA = { name: "Ana Lima", email: "ana@example.com" };
export const ADA = { name: "Ada Lovelace", email: "ada@example.com" };

export function row(id: string, over: Partial<Row> = {}): Row {
  return {
    id,
    thread_id: `t-${id}`,
    received_at: ago(HOUR),
    from: ANA,
    subject: `Subject ${id}`,
    snippet: `Snippet of ${id}`,
    is_read: true,
    is_starred: false,
    has_attachments: false,
    importance_score: null,
    analysis: null,
    ...over,
  };
}

/** Rows a..., newest first, an hour apart from `start` back. */
export function rows(n: number, prefix = "m", start = HOUR): Row[] {
  return Array.from({ length: n }, (_, i) => row(`${prefix}${i}`, { received_at: ago(start + i * HOUR) }));
}

export function facets(boxes: Record<string, [number, number]> = {}, unreadWithoutFlags = 0) {
  const all = ["inbox", "starred", "sent", "spam", "updates", "forums", "promotions", "social", "people", "alerts", "calendar"];
  return {
    unread: 0,
    starred: 0,
    attachments: 0,
    unreadWithoutFlags,
    classes: [],
    mailboxes: all.map((id) => ({ id, total: boxes[id]?.[0] ?? 0, unread: boxes[id]?.[1] ?? 0 })),
  };
}

const stage = (done: number, total: number, lastHour: number, lastAt: string | null) => ({ done, total, lastHour, lastAt });

export function progress(over: Record<string, unknown> = {}) {
  return {
    account: "acc-1",
    address: "ada@example.com",
    downloaded: stage(20, 30, 10, ago(2 * MIN)),
    withText: 18,
    read: stage(3, 4, 1, ago(HOUR)),
    summarised: stage(4, 4, 0, null),
    withSummary: 4,
    waitingForUnlock: false,
    measuredAt: NOW.toISOString(),
    ...over,
  };
}

export const IDLE = { doing: [], running: [], lastModel: null };

export interface Body {
  from?: { name: string | null; email: string; contact_id: string | null };
  body_text?: string | null;
  body_html?: string | null;
  body_state?: string | null;
  body_purged_at?: string | null;
}

/** Answers `email` from a table of bodies by id; a text value is a failure with that sentence. */
export function answerBodies(shell: StandIn, table: Record<string, Body | string>, fallback: Body = {}) {
  shell.on("email", (c) => {
    const id = String(c.args.id);
    const b = table[id] ?? fallback;
    if (typeof b === "string") c.err(b);
    else c.ok({ id, from: { ...ANA, contact_id: null }, received_at: ago(HOUR), body_text: "Text of " + id, body_html: null, body_state: null, body_purged_at: null, ...b });
  });
}

export interface World {
  rows?: Row[];
  size?: { total: number; unanalysed: number };
  facets?: unknown;
  progress?: unknown;
  doing?: unknown;
  passes?: unknown[];
  identity?: unknown;
  leftOut?: unknown;
}

/** Answers what the mail page reads; the message rows for every filter unless a test answers them itself. */
export function mailWorld(shell: StandIn, w: World = {}): void {
  if (w.rows) shell.on("index_mailbox", w.rows);
  shell
    .on("index_mailbox_size", w.size ?? { total: 30, unanalysed: 9 })
    .on("index_mailbox_facets", w.facets ?? facets())
    .on("mail_progress", w.progress ?? progress())
    .on("mail_left_out", w.leftOut ?? [])
    .on("ovel_doing", w.doing ?? IDLE)
    .on("pass_status", w.passes ?? [])
    .on("index_chain_of", null)
    .on("index_identity", w.identity ?? { account: "acc-1", mailAccount: "acc-1", ownerEmails: ["ada@example.com"], mailbox: null });
}

export const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });

/** Opens the app at the fixed time and goes to Mail. */
export async function openMail(page: Page, url: string, shell: StandIn, session: unknown = LOCAL_ONLY): Promise<void> {
  await page.clock.install({ time: NOW });
  await openApp(page, url, shell, session);
  await rail(page).getByRole("button", { name: /^Mail/ }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "mail");
}

export const list = (page: Page) => page.locator(".mail-list");
export const countLine = (page: Page) => page.locator(".mail-count");
export const mailNav = (page: Page) => page.getByRole("navigation", { name: "Mailboxes" });
/** The filter of each `index_mailbox` call so far, as JSON text. */
export const filtersSent = (shell: StandIn) => shell.callsOf("index_mailbox").map((c) => JSON.stringify(c.args.filter));

/** Drops what the browser logs for what a message frame refuses on purpose (the fixed clock's own script, blocked images), now and later. */
export function forgetFrameRefusals(problems: string[]): void {
  allowProblems(problems, /Blocked script execution in 'about:srcdoc'|violates the following Content Security Policy directive: "img-src/);
}
