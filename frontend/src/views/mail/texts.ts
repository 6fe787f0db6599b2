// Every sentence of the mail page: the list, its notes, the progress report,
// the now line and the conversation view. The one text that names the
// computer says "this computer"; every other word is as the founder reads it
// on any platform.

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const grouped = (n: number) => n.toLocaleString();

export const LIST = {
  cloudTitle: "The mailbox",
  reading: "Reading…",
  navLabel: "Mailboxes",
  selectLabel: "Mailbox",
  searchLabel: "Search every message on this machine",
  searchPlaceholder: (label: string) => `Search ${label.toLowerCase()}`,
  subject: "your mail",
  emptyFiltered: "Nothing here matches that.",
  emptyLocal: (label: string) => `Nothing in ${label}.`,
  emptyCloud: "Nothing in the mailbox Ovel can see.",
  older: "Older mail",
  endFiltered: "That’s everything that matches.",
  end: "That’s everything Ovel has.",
  unreadFlags: (n: number) =>
    `${grouped(n)} of the unread may not be: their read flag has not been checked since they arrived. Ovel is re-reading the flags from the mailbox, newest first.`,
  spam: "Ovel keeps only the sender, subject and date of spam — never a word of the message — and never reads it.",
  triageFailed: (when: string, outcome: string) => `Ovel tried ${when} and could not: ${outcome}.`,
  sideLabel: "What Ovel has done",
  // The count line.
  loadedSoFar: " loaded so far",
  matches: (n: number) => plural(n, " match", " matches"),
  forQuery: (q: string) => ` for “${q}”`,
  messages: (n: number) => `${grouped(n)} ${plural(n, "message", "messages")}`,
  inConversations: (n: number) => ` in ${grouped(n)} ${plural(n, "conversation", "conversations")}`,
  unread: (n: number) => ` · ${grouped(n)} unread`,
  shown: (n: number) => ` · ${grouped(n)} shown`,
  notReadYet: (n: number) => ` · ${grouped(n)} not read yet`,
  // What a mailbox's figure in the navigation counts.
  navUnread: (n: number) => `${grouped(n)} unread ${plural(n, "message", "messages")}`,
  navTotal: (n: number) => `${grouped(n)} ${plural(n, "message", "messages")}`,
} as const;

export const LEFT_OUT = {
  note: (n: number) =>
    `Ovel left ${grouped(n)} ${plural(n, "message", "messages")} out of the index: the mail server gave too little to file ${plural(n, "it", "them")} under, or ${plural(n, "its", "their")} text would not come.`,
  notShown: (n: number) =>
    ` ${grouped(n)} of them, left out longest ago, ${plural(n, "is", "are")} no longer in the list.`,
  show: "Show which",
  hide: "Hide the list",
  listLabel: "Messages left out of the index",
  hosted: "Ovel’s mailbox",
  uid: (uid: number) => `UID ${uid}`,
} as const;

export const ROW = {
  count: (n: number) => `${n} messages in this conversation`,
  starredTitle: "You starred this",
  starredLabel: "Starred",
  attachmentTitle: "Has an attachment",
  notReadYet: "not read yet",
} as const;

export const PROGRESS = {
  heading: (address: string | null) => `What Ovel has done with ${address ?? "your mailbox"}`,
  labels: { downloaded: "Downloaded", read: "Read by Ovel", summarised: "Summarised" },
  info: (label: string) => `What “${label}” counts`,
  count: (done: number, total: number) => `${grouped(done)} of ${grouped(total)}`,
  nothingYet: "nothing to do yet",
  caughtUp: "caught up",
  waitingForUnlock: "waiting for this computer to be unlocked",
  heldUp: "held up: the last read of your mail failed",
  // "Ovel could not read your mail {when}: {why}." in parts, for a line whose time changes every minute.
  readFailedParts: (when: string, why: string) => ({ lead: "Ovel could not read your mail", when: ` ${when}`, why: `: ${why}.` }),
  // A read that went through and left something for the next one: "Ovel read
  // your mail {when}, but {waits}." in the same parts.
  readPartlyParts: (when: string, waits: string) => ({ lead: "Ovel read your mail", when: ` ${when}`, why: `, but ${waits}.` }),
  textWaits: "some message text waits for a later read",
  notStarted: "not started yet",
  pausedSince: (time: string) => `paused since ${time}`,
  unknownTime: "an unknown time",
  lastHour: (n: number) => `${grouped(n)} in the last hour`,
  underAnHour: "under an hour left",
  anHour: "about an hour left",
  hours: (n: number) => `about ${n} hours left`,
  days: (n: number) => `about ${n} days left`,
  hints: {
    downloaded:
      "Message text on this machine. Subjects and senders arrive first; the text follows, newest first, 200 messages a mailbox every ten minutes.",
    noText: (n: number) => ` ${grouped(n)} had no text left to fetch.`,
    read: "Conversations with a message from a person, or an alert that needs a decision, once their text is here. Marketing and notifications are sorted without being read.",
    summarised: (n: number) =>
      `Every conversation with text gets a summary, or is marked too short to need one. ${grouped(n)} have one. The pace counts summaries written, so the time left is the longest it should take.`,
  },
  idle: "Nothing running right now",
  lastAnswered: (model: string, ago: string) => ` · ${model} last answered ${ago} ago`,
  started: (says: string, ago: string) => `${says} · started ${ago} ago`,
} as const;

export const CONVERSATION = {
  back: (list: string) => `← ${list}`,
  cloudList: "All mail",
  noSubject: "No subject",
  messages: (n: number) => `${n} ${plural(n, "message", "messages")}`,
  messagesOf: (n: number, total: number) => `${grouped(n)} of ${grouped(total)} messages`,
  earlier: (n: number) => `Show ${grouped(n)} earlier ${plural(n, "message", "messages")}`,
  reading: "Reading…",
  readFailed: (error: string) => `Ovel could not read the rest of this conversation: ${error.trim().replace(/\.$/, "")}.`,
  sideLabel: "Who this is",
  allMissing: "Ovel has the headers for this conversation but not the text yet.",
  someMissing: (k: number, n: number) =>
    `${k} of these ${n} messages ${plural(k, "is", "are")} showing only its opening words.`,
  fetched:
    "Bodies are fetched a few hundred at a time, so a mailbox connected recently is still filling in. Older messages in a long conversation may not be loaded either — so you may be seeing only its recent end.",
  purged: "Ovel no longer keeps this message",
  removedOn: (day: string) => ` — its text was removed on ${day}`,
  removedEarlier: " — its text was removed earlier",
  restStays: ". The rest of it stays.",
  absent: "Ovel never stored the text of this message.",
  encrypted: "The text of this message is encrypted: only a mail app that holds your key can open it.",
  wantsReply: "wants a reply",
  attachment: "has an attachment",
  unread: "unread",
} as const;
