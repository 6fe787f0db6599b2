// The sentences of the Suggested view and the evidence page.
import type { LedgerView } from "../../ipc/commands";
import { plural } from "../../lib/ledger";

export const LENSES: ReadonlyArray<{ id: LedgerView; label: string }> = [
  { id: "mine", label: "Your move" },
  { id: "theirs", label: "Their move" },
  { id: "all", label: "Everything" },
];

export const SUGGESTED = {
  title: "Suggested",
  noAccountLocal:
    "Connect a mailbox and Ovel will read your conversations for what they ask of you, on this computer, with the model on this computer.",
  noAccount:
    "Sign in and Ovel will read your conversations for what they ask of you, on this computer, from the mail it already holds.",
  // Without an account there is no task list to add to.
  promiseLocal:
    "Ovel reads your mail on this computer and lists what it asks of you here, each with the sentence it came from. Mark one done, or say it isn’t yours.",
  promise:
    "Ovel reads your mail on this computer. When it is sure something is yours to do, because someone you write to asked you directly, it puts it on your task list with the email it came from. What it isn’t sure of waits here: add it as a task, mark it done, or say it isn’t yours.",
  theirMove: "“Their move” is what others owe you.",
  ovelAdded: (n: number) =>
    `Ovel has put ${plural(n, "ask", "asks")} from your mail on your task list. Each shows the email it came from, and you can undo it from the task.`,
  read: "Read my conversations",
  readingStart: "reading your conversations…",
  lensesLabel: "Which suggestions",
  decided: "Decided",
  hidden: (n: number) => `${n} not shown, by your choices.`,
  changeFiling: "Change what Ovel files",
  nothingRead:
    "Nothing read yet. Ovel reads the conversations that have new traffic and enough written in them to be worth reading, and it needs the message bodies, which arrive with a sync.",
  // The ledger is empty but conversations were read: nothing read yet is
  // then not so.
  nothingFound: (n: number) =>
    `Nothing found yet. Ovel has read ${n} ${n === 1 ? "conversation" : "conversations"} and none of them asks anything of you or of anyone; it reads the rest as their text arrives.`,
  empty: {
    mine: "Nothing waiting on you. What Ovel was sure of is on your task list.",
    theirs: "Nothing waiting on anyone else.",
    decided: "Nothing decided yet.",
    all: "Nothing open.",
  } as Record<LedgerView, string>,
  showing: (shown: number, count: number) => `Showing ${shown} of ${count}. `,
  showMore: (n: number) => `Show ${n} more`,
  loading: "Loading…",
  ruled: {
    done: "Marked done.",
    not_owed: "Ruled not yours. It is under “Decided”, and reopening it works.",
    open: "Reopened.",
  },
  added: "Added as a task. It is on your task list now.",
};

export const PREPARED = {
  heading: "Ready for you",
  lead: "Replies Ovel drafted for what is waiting on you. Nothing is sent: edit one, copy it into your mail, and send it yourself.",
  label: "Replies Ovel drafted",
  sender: "the sender",
  save: "Save my edit",
  saved: "Saved. Ovel will not rewrite it.",
  copy: "Copy the reply",
  copied: "Copied. Paste it into your reply.",
  see: "See the conversation",
  dismiss: "Dismiss",
  dismissed: "Dismissed.",
  failed: "That did not work. Try again.",
};
