// What Ovel has done with the mailbox and what it is doing now, and the
// conversation chain a message belongs to. The answers are read strictly by
// the mail page (views/mail/progress.ts); these wrappers pass them on as sent.
import { invoke } from "./client";

/** One stage of the mail progress report, as the program sends it. */
export interface StageProgress {
  done: number;
  total: number;
  /** What the stage must still go through, re-reads of grown conversations included; total − done when absent. */
  waiting?: number;
  lastHour: number;
  lastAt: string | null;
}

export interface MailProgress {
  account: string | null;
  address: string | null;
  downloaded: StageProgress;
  withText: number;
  read: StageProgress;
  summarised: StageProgress;
  withSummary: number;
  waitingForUnlock: boolean;
  /** When the mailboxes were last read, and what made that read fail (null when none failed). */
  lastAttemptAt: string | null;
  lastTrouble: string | null;
  /** What a read that went through left waiting, and why (null when nothing waits); whether message text is among it. */
  lastPartial: string | null;
  textWaits: boolean;
  measuredAt: string;
}

/** A conversation chain as the index keeps it. */
export interface StoredChain {
  id: string;
  title: string | null;
  summary: string | null;
  summaryModel: string | null;
  messageCount: number;
  pendingMessages: number;
  [field: string]: unknown;
}

/** A message a mail pass left out of the index, and why. */
export interface LeftOut {
  account: string;
  /** The connected mailbox's address; null for Ovel's hosted mailbox. */
  address: string | null;
  id: string;
  folder: string | null;
  uid: number | null;
  reason: string;
  at: string;
}

/** The messages left out, and how many more the lists no longer show. */
export interface LeftOutList {
  messages: LeftOut[];
  notShown: number;
}

export const mailProgress = () => invoke<unknown>("mail_progress");
/** Every mailbox's messages left out of the index, newest first, and how many the lists no longer show. */
export const mailLeftOut = () => invoke<unknown>("mail_left_out");
export const ovelDoing = () => invoke<unknown>("ovel_doing");
/** The chain that holds the message, or null when it is in none. */
export const chainOf = (messageId: string) => invoke<StoredChain | null>("index_chain_of", { messageId });

/** What the model read in a message; none until the message has been read. */
export interface MessageAnalysis {
  summary?: string | null;
  intent?: string | null;
  urgency?: string | null;
  needs_reply?: boolean | null;
}

/** One message of the mailbox list, local or hosted. */
export interface MailboxMessage {
  id: string;
  thread_id: string;
  received_at: string;
  from?: { name?: string | null; email?: string | null } | null;
  subject?: string | null;
  snippet?: string | null;
  is_read?: boolean | null;
  is_starred?: boolean | null;
  has_attachments?: boolean | null;
  analysis?: MessageAnalysis | null;
  /** The index's count of its thread's messages in every mailbox; absent from the hosted mailbox and spam. */
  thread_count?: number;
  [field: string]: unknown;
}
