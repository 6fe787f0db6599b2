// One wrapper per command that several views share. Each invokes exactly
// its command with exactly the keys the program reads; where a view passes
// nothing, the default below is used. Keys that the program reads as "or
// null" are sent as null when this side has nothing to say, except where a
// key is left out on purpose (noted at the wrapper).
import { announceMailRead, channel, invoke } from "./client";

export type Route = "local" | "claude" | "ovel" | "openai";
export type LedgerView = "mine" | "theirs" | "all" | "decided";

export interface MailboxFilter {
  mailbox?: string | null;
  unread?: boolean | null;
  starred?: boolean | null;
  attachments?: boolean | null;
  noiseClass?: string | null;
  query?: string | null;
  /** Only the messages of this conversation, from every mailbox. */
  threadId?: string | null;
}

/** A message row of the local mailbox; the pager needs only these two fields. */
export interface MailboxRow {
  id: string;
  received_at: string;
  [field: string]: unknown;
}

export interface MailboxSize {
  total: number;
  unanalysed: number;
  /** The pages' change mark: equal to an earlier one only when no page could read differently. */
  mark?: string;
}

export interface MailAccount {
  id: string;
  provider: string;
  address: string;
  lastSyncAt: string | null;
  imapHost: string | null;
}

export interface PassStatus {
  key: string;
  says: string;
  everySeconds: number;
  lastRunAt: string | null;
  lastOutcome: string | null;
  lastOk: boolean | null;
  unfinishedSince: string | null;
  needsAuth: boolean;
  needsWindow: boolean;
  /**
   * The last outcome is not the current state: it was worked out before the
   * mail now in the index (a mailbox connected, or its first mail come in,
   * since), or it failed on a model server that answers again.
   */
  stale?: boolean;
  /** For a stale row: when the pass runs again, or why it waits (the budget, the brief's hour). */
  nextRun?: string | null;
}

export interface LedgerCounts {
  total?: number;
  open?: number;
  settled?: number;
  mine?: number;
  suggested?: number;
  suggestedMine?: number;
  suggestedTheirs?: number;
  suggestedShared?: number;
  onTaskList?: number;
  decided?: number;
  ovelAdded?: number;
  hidden?: number;
}

export interface Brief {
  id: string;
  for_date: string;
  headline: string | null;
  content: string;
  generated_at: string;
  is_today: boolean;
  coverage?: unknown;
}

export interface EmailDetail {
  id: string;
  body_text?: string | null;
  body_html?: string | null;
  body_state?: string | null;
  body_purged_at?: string | null;
  [field: string]: unknown;
}

export type Handler<T = unknown> = (event: T) => void;

/** Scopes of the cloud feeds. */
export const SCOPES = {
  brief: "ovel.brief.read",
  email: "ovel.email.read",
  calendar: "ovel.calendar.read",
  contacts: "ovel.contacts.read",
  tasks: "ovel.tasks.read",
} as const;

/** Memory namespaces, in the order the views offer them. */
export const MEMORY_NAMESPACES = ["you", "people", "areas", "preferences"] as const;

export const MAILBOX_PAGE = 200;
export const LEDGER_PAGE_SIZE = 50;

// Index.
export const indexStats = () => invoke("index_stats");
export const recentConversations = (limit = 100) => invoke("index_chains", { limit });
export const syncIndex = (full: boolean | null, onEvent?: Handler) =>
  invoke("index_sync", { full, onEvent: channel(onEvent) });
export interface SummariseOptions {
  route?: Route | null;
  modelName?: string | null;
  limit?: number | null;
}
export const summarise = (options: SummariseOptions, onEvent?: Handler) =>
  invoke("index_summarise", { ...options, onEvent: channel(onEvent) });
export const forget = (scope: "all" | "account" | "chain", id: string | null = null) =>
  invoke<number>("index_forget", { scope, id });

// Memory and questions.
export const memoryList = () => invoke("memory_list");
export const memoryRead = (path: string) => invoke("memory_read", { path });
export const memoryForget = (id: string) => invoke("memory_forget", { id });
export const gapsOpen = () => invoke("gaps_open");
export const gapCount = () => invoke<number>("gap_count");
/** The answer goes in as a summary; the detail is never sent. */
export const gapAnswer = (gapId: string, namespace: string, path: string, summary: string) =>
  invoke("gap_answer", { gapId, namespace, path, summary, detail: null });
export const gapDismiss = (id: string) => invoke("gap_dismiss", { id });
export const gapsGenerate = () => invoke("gaps_generate");

// Mail accounts.
export const mailAccounts = () => invoke<MailAccount[]>("mail_accounts");
// A mailbox connected, or a read of the mailboxes ended, is announced to
// the pages that list mail (onMailRead), whatever its outcome.
export const mailConnectGraph = () => invoke<MailAccount>("mail_connect_graph").finally(announceMailRead);
/** `server` goes out only when the caller names one. */
export const mailConnectImap = (address: string, appPassword: string, server?: Record<string, unknown> | null) =>
  invoke<MailAccount>("mail_connect_imap", server ? { address, appPassword, server } : { address, appPassword }).finally(
    announceMailRead,
  );
export const mailAccountRemove = (id: string, deleteMessages: boolean) =>
  invoke("mail_account_remove", { id, deleteMessages });
export const mailSyncLocal = (onEvent?: Handler) =>
  invoke("mail_sync_local", { onEvent: channel(onEvent) }).finally(announceMailRead);

// Ledger.
/** The background passes whose runs change the ledger: the asks, their standing, and the replies to them. */
export const LEDGER_PASSES: ReadonlySet<string> = new Set(["triage", "prepare", "verify", "age"]);
export const ledgerList = (account: string, includeSettled = false, limit = 200) =>
  invoke("ledger_list", { account, includeSettled, limit });
export const ledgerCounts = (account: string) => invoke<LedgerCounts>("ledger_counts", { account });
export const ledgerPage = (account: string, view: LedgerView, offset = 0, limit = LEDGER_PAGE_SIZE) =>
  invoke("ledger_page", { account, view, offset, limit });
export const undoOvelFiling = (taskId: string) => invoke("undo_ovel_filing", { taskId });
export const ledgerTally = (account: string) => invoke("ledger_tally", { account });
/** Always the program's own window. */
export const ledgerGuardWindow = (account: string) => invoke("ledger_guard_window", { account, days: null });
/** The founder's ruling carries no note from here. */
export const ledgerRule = (id: string, verdict: string) => invoke("ledger_rule", { id, verdict, note: null });
export const obligationToTask = (id: string) => invoke<string>("obligation_to_task", { id });
export const ledgerEvidence = (id: string, limit = 200) => invoke("ledger_evidence", { id, limit });

/** The count of a ledger view; 0 when the counts or the field are missing. */
export function ledgerViewCount(counts: LedgerCounts | null | undefined, view: LedgerView): number {
  const field = { mine: "suggestedMine", theirs: "suggestedTheirs", all: "suggested", decided: "decided" }[view] as
    keyof LedgerCounts;
  const n = counts?.[field];
  return typeof n === "number" ? n : 0;
}

/** Triage now: the program picks the route, so `route` is left out. */
export const triageNow = (options: { limit?: number | null; modelName?: string | null }, onEvent?: Handler) =>
  invoke("index_triage", {
    limit: options.limit ?? 15,
    modelName: options.modelName ?? null,
    onEvent: channel(onEvent),
  });

// Filing.
export const filingKinds = (account: string) => invoke("filing_kinds", { account });
export const setFilingChoice = (kind: string, choice: string) => invoke("set_filing_choice", { kind, choice });

// Prepared replies.
export const preparedList = () => invoke("prepared_list");
export const preparedEdit = (id: string, subject: string, body: string) =>
  invoke("prepared_edit", { id, subject, body });
export const preparedDismiss = (id: string) => invoke("prepared_dismiss", { id });

// Notifications.
export const notifyPrefs = () => invoke("notify_prefs");
export const notifySetPrefs = (enabled: boolean, focus: string | null = null) =>
  invoke("notify_set_prefs", { enabled, focus });
export const notifyHistory = () => invoke("notify_history");
export const notifyTest = () => invoke("notify_test");

// Message bodies, the brief and the mailbox.
export const email = (id: string) => invoke<EmailDetail>("email", { id });
export const brief = () => invoke<Brief | null>("brief");
/** The first page leaves the two cursor keys out; a further page names the last row shown. */
export const indexMailbox = (filter: MailboxFilter | null, after?: MailboxRow, limit = MAILBOX_PAGE) =>
  invoke<MailboxRow[]>(
    "index_mailbox",
    after
      ? { limit, beforeAt: after.received_at, beforeId: after.id, filter: filter ?? null }
      : { limit, filter: filter ?? null },
  );
/** One conversation's messages, whatever mailbox holds them, newest first: the newest `limit`, or those before `after`. */
export const indexThread = (threadId: string, limit: number, after?: MailboxRow) => indexMailbox({ threadId }, after, limit);
export const indexMailboxSize = () => invoke<MailboxSize>("index_mailbox_size");
export const indexMailboxFacets = () => invoke("index_mailbox_facets");

// Background passes.
export const passStatus = () => invoke<PassStatus[]>("pass_status");
