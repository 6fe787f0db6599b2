// The sentences of the evidence page.

export const EVIDENCE = {
  back: "← Suggested",
  lead: "Everything behind this: the sentence it was taken from, the conversation it sits in, and every decision anyone has made about it.",
  gone: "This obligation is no longer in the ledger. Erasing a conversation takes its obligations with it — nothing else here deletes one.",
  whoseMoveWhy: "Taken from who the ask names, falling back to who has written since it. Never asked of a model.",
  onTaskList: (by: string | null | undefined, at: string, task: string) => {
    const ovel = by === "ovel" || by === "ovel_link";
    const lead =
      by === "ovel"
        ? "Ovel added it, sure enough of it to file it itself,"
        : by === "ovel_link"
          ? "It was already on your list, and Ovel linked the two"
          : "You added it";
    const then = ovel
      ? "Open the task to undo it; the ask comes back here and Ovel will not file it again."
      : "Only the title and the deadline went to your task list; the quote and the conversation stay on this computer.";
    return `${lead} ${at}: task ${task}. ${then}`;
  },
  sentence: "The sentence this came from",
  found: "Found, word for word, in the message below — the same check that let this row exist, run again just now.",
  notFound:
    "Not found in the copy this machine holds. The row was written only because it matched at the time, so the message has changed underneath it, or it was re-fetched in a different form.",
  noText:
    "This machine holds no text for that message, so the quote cannot be re-checked here. It was checked before the row was written.",
  purged: "Ovel's servers purged this body and it arrived here after they did, so only the subject line remains.",
  elsewhere: (id: string) => `The message this quote came from is not in the conversation as this machine now holds it — id ${id}.`,
  conversation: "The conversation",
  noMessages: "This machine holds no messages for that conversation any more.",
  noSubject: "(no subject)",
  afterRead: "after Ovel last read this",
  noBody: "This machine holds no text for this message — only its subject and who sent it.",
  emptied: " It was stored once and has since been emptied.",
  notFetched: " Its body has not been fetched yet, or the provider had none to give.",
  decisions: "Every decision",
  noDecisions: "Nothing has been decided about this, not even by Ovel. That is a real state, and it is different from open.",
  theRead: "The read that found it",
  erased: "The conversation has been erased, so how it was read is gone with it.",
  lastRead: (when: string, model: string | null) => `Ovel last read this conversation on ${when}${model ? `, using ${model}` : ""}.`,
  neverRead: "Ovel has no record of reading this conversation.",
  regrouped: (when: string) =>
    `Ovel read this conversation${when ? ` on ${when}` : ""}, before new mail regrouped its messages: the record of that reading stayed with the conversation as it was grouped then.`,
  watermark: (at: string, n: number) =>
    `It was shown everything up to ${at}` +
    (n === 0
      ? " — the whole conversation as it stands."
      : n === 1
        ? " — 1 message has arrived since, and this row does not account for it."
        : ` — ${n} messages have arrived since, and this row does not account for them.`),
  noWatermark: "No watermark, so there is no record of how much of it was in front of the model.",
  summaryLead: "It also had this summary of the conversation:",
  identity: "Identity",
  hashWhy:
    "A hash of the conversation and this action, with spacing and case flattened — never of the quote. Models do not reproduce a span byte for byte even at temperature 0, so hashing the quote made every re-run mint a new row for an obligation that already existed.",
  confidence: (c: string) =>
    `The model rated its own claim ${c}. Ovel keeps that number off the list on purpose: a model grading itself is the weakest signal in this pipeline, and the checks that let this row through are deterministic ones.`,
};
