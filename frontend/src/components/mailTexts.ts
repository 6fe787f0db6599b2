// The sentences of the pieces that read the founder's mail wherever it is
// shown: the body reader, the source-message dialog, the conversation
// summary and the sender panel.

export const BODY = {
  frameTitle: "Message",
  alwaysOn: (address: string) => `Images load automatically from ${address}.`,
  stop: "Stop",
  blocked: "Images are blocked so the sender cannot tell you opened this.",
  loadImages: "Load images",
  alwaysFrom: (address: string) => `Always from ${address}`,
} as const;

export const SOURCE = {
  purged: "Ovel no longer keeps this message. It read it before its text was removed, and the rest of it stays.",
  fetching: "Fetching it…",
  absent: "Ovel never stored the text of this message.",
  encrypted: "The text of this message is encrypted: only a mail app that holds your key can open it.",
} as const;

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export const SUMMARY = {
  label: "What Ovel understood",
  notYet: "Not summarised yet.",
  pending: (n: number) => `${n} newer ${plural(n, "message", "messages")} not in this summary`,
  reads: (n: number, model: string | null) =>
    `Ovel reads this as one conversation of ${n} ${plural(n, "message", "messages")}` +
    (model ? `, summarised by ${model}` : "") +
    ".",
  delete: "Delete it from this computer",
  confirmTitle: "Delete this conversation from this computer?",
  confirmWhat: (title: string, n: number) =>
    `“${title}”: ${n} ${plural(n, "message", "messages")} and Ovel’s summary of them.`,
  confirmWhy:
    "Messages newer than 30 days can be read again from Ovel. Anything older exists nowhere else, and this deletes it permanently.",
  // With no cloud, only the founder's own mailboxes can give the mail back.
  confirmWhyLocal:
    "Mail your mailboxes still hold can be read into this computer again. Anything they no longer hold exists nowhere else, and this deletes it permanently.",
  noSubject: "(no subject)",
  keep: "Keep it",
  confirm: "Delete it",
  deleting: "Deleting…",
} as const;

export const SENDER = {
  label: (name: string) => `About ${name}`,
  read: (n: number) => (n > 1 ? "Ovel’s reads" : "Ovel’s read"),
  yourNote: "Your note",
  linkedIn: "LinkedIn",
  recent: "Recent mail",
  nothingElse: "Nothing else from them in what is loaded.",
  first: "The first message Ovel has seen from them.",
  noSubject: "No subject",
  looking: "Looking them up…",
  unreachableLocal:
    "Ovel's contact book lives in an Ovel account, which this install does not have. What is known about them here is the mail on this machine, below.",
  unreachable:
    "Ovel has a record for them and this machine could not reach it. Signed out, offline, or this session was signed in before it could read your contacts.",
  none: "Nobody in your contacts writes from this address. Ovel adds people as it sees them, so this may simply be the first time.",
  noteLater:
    "A note you can write for Ovel to use when reading their mail is not here yet — the analyzer does not read one today, so a box that saved it would change nothing.",
} as const;
