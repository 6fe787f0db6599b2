// Every sentence of the Settings dialog, in one place.
import type { Delivery } from "../../ipc/notify";
import type { FilingChoice, Pace } from "../../ipc/passes";

export const SETTINGS = {
  title: "Settings",
  sections: [
    { id: "passes", label: "What Ovel does", group: "Ovel" },
    { id: "filing", label: "What Ovel files", group: "Ovel" },
    { id: "devices", label: "Devices", group: "Ovel" },
    { id: "addresses", label: "Your addresses", group: "Ovel" },
    { id: "notifications", label: "Notifications", group: "Ovel" },
    { id: "personal", label: "Personalization", group: "Ovel" },
    { id: "style", label: "Writing style", group: "Ovel" },
    { id: "data", label: "Your data", group: "Ovel" },
    { id: "updates", label: "Updates", group: "App" },
    { id: "debug", label: "Debug", group: "App" },
    { id: "about", label: "About", group: "App" },
  ],
} as const;

export type SectionId = (typeof SETTINGS.sections)[number]["id"];

export const HEADS: Record<SectionId, { heading: string; note: string }> = {
  passes: {
    heading: "What Ovel does on its own",
    note: "These run whether the app is in front of you or not. Nothing here sends anything — Ovel reads, and you decide.",
  },
  filing: {
    heading: "What Ovel files",
    note: "For each kind of ask in your mail: add it to your tasks, suggest it, or don’t show it.",
  },
  devices: {
    heading: "Your devices",
    note: "Every computer signed in to Ovel as you. Only one of them writes each morning's brief: whichever is awake first.",
  },
  addresses: {
    heading: "Your addresses",
    note: "Which email addresses are you, so an ask sent to any of them is filed as yours to answer.",
  },
  notifications: {
    heading: "Notifications",
    note: "When something in your mail cannot wait, Ovel tells you, even with the app in the background. Clicking one opens it in Ovel. Nothing is sent on your behalf.",
  },
  data: { heading: "Your data", note: "What this computer keeps, what Ovel sends, and how to delete either." },
  personal: {
    heading: "Personalization",
    note: "How Ovel talks to you in chat. Memory is what Ovel knows about you; this is how you want to be spoken to.",
  },
  style: {
    heading: "Writing style",
    note: "Replies Ovel drafts for you are yours to edit and send. This lets them start closer to how you write.",
  },
  updates: {
    heading: "Updates",
    note: "Ovel checks every half hour on its own, and again when you come back to it. This is the same check, now.",
  },
  debug: {
    heading: "Debug",
    note: "What this app actually did, verifiable. Bodies that carry your Ovel account's data and every system prompt are withheld when a call is recorded — they never reach disk, so nothing here can show them.",
  },
  about: {
    heading: "About",
    note: "The build you are running. It is the first thing anyone asks for when something goes wrong, and until now the only place it appeared was a block that rendered when an update happened to be waiting.",
  },
};

export const PASSES = {
  none: "Nothing scheduled yet.",
  runNow: "Run now",
  running: "Running…",
  partlySignedIn: " · partly needs you signed in",
  mailboxesOnly: " · your mailboxes only",
  needsSignIn: " · needs you signed in",
  needsWindow: " · needs the app open",
  overtaken: "Runs again soon, now that your mail is here.",
} as const;

export const READING = {
  head: "Background reading",
  looking: "Looking…",
  modelToday: (duration: string) => `Model time today: ${duration} · chat included`,
  paceLabel: "Background reading pace",
  battery: " Below 20% battery, nothing runs.",
} as const;

export const PACES: ReadonlyArray<{ id: Pace; label: string; meaning: string }> = [
  { id: "gentle", label: "Gentle", meaning: "At most a quarter of any ten minutes on power, a tenth on battery. The default." },
  { id: "normal", label: "Normal", meaning: "At most half of any ten minutes on power, a fifth on battery." },
  { id: "fast", label: "Fast", meaning: "Up to four fifths of any ten minutes on power, under a third on battery." },
  { id: "paused", label: "Pause", meaning: "Nothing in the background. Chat and Run now still use the model when you ask." },
];

export const CHOICES: Record<FilingChoice, string> = {
  add: "Add to my tasks",
  suggest: "Suggest it",
  hide: "Don’t show",
};

export const KINDS: Record<string, { title: string; description: string }> = {
  correspondent: {
    title: "Asks from people you’ve written to",
    description: "Someone you have sent mail to asked you to do something.",
  },
  new_person: { title: "Asks from someone new", description: "A person you have never written to asked you to do something." },
  money_or_expiry: {
    title: "Failed payments and lapsing services",
    description:
      "An automated sender says a payment failed or is due, or something is expiring or has lapsed: a card, a plan, a domain.",
  },
  machine_stake: {
    title: "Other automated asks with something at stake",
    description: "An order to accept, tokens that stop working, a key to rotate.",
  },
  security: {
    title: "Security alerts",
    description:
      "A new sign-in, “check activity”, “review your devices”. Ovel’s reader already drops most of these before they reach you (your ruling of 3 October); this covers any that get through.",
  },
  no_stake: {
    title: "Invitations, and asks with nothing at stake",
    description: "Invitations, upsells, “you may want to”, and asks Ovel hung on a machine rather than on a person.",
  },
  theirs: { title: "What others owe you", description: "Their move: something someone else said they would do for you." },
};

export const FILING = {
  intro:
    "Ovel reads your mail on this computer and finds what it asks of you. What it is sure of, and you have chosen to have added, goes on your task list with the email it came from; you can undo it from the task. Everything else waits on Suggested for you to decide. “Add to my tasks” applies to asks from the last two weeks and new ones as they arrive, at most ten a day, never your whole backlog at once. “Don’t show” only hides: choose again and they come back.",
  never: "Never shown, whatever you choose: one-time codes and passwords, footers and disclaimers, and test or simulated mail.",
  localOnly:
    "This install has no Ovel account, so nothing is added to a task list; “Add to my tasks” behaves as “Suggest it”.",
  noAccount: "Connect a mailbox and these choices will apply to it.",
  waiting: (n: number) => `${n} waiting now`,
  added: (n: number) => `${n} added by Ovel`,
  defaultIs: (label: string) => `default: ${label.toLowerCase()}`,
  unplaced: (n: number) =>
    `${n} more ${n === 1 ? "is" : "are"} always suggested: your own promises, and asks Ovel could not place.`,
} as const;

export const UPDATES = {
  installed: "Installed. Restart to finish.",
  installing: "Installing…",
  checking: "Checking…",
  ready: (version: string, current: string) => `${version} is available. You have ${current}.`,
  current: (version: string) => `Up to date — ${version}.`,
  checkedAt: (time: string) => ` Checked at ${time}.`,
  unreachable: (why: string) => `Could not check — ${why}`,
  triedAt: (time: string) => ` (tried at ${time})`,
  restart: "Restart to finish",
  install: (version: string) => `Install ${version}`,
  checkNow: "Check now",
} as const;

export const DEBUG = {
  open: "Open",
  rows: [
    { id: "network", title: "Logs Terminal", text: "Every call off this machine — Ovel API, local models, web search." },
    { id: "model", title: "AI Logs", text: "Every model turn — which model, what was sent, what came back." },
  ],
} as const;

export const DEVICES = {
  localOnly: "This install does not sign in to Ovel, so it is not one of your devices and nothing syncs.",
  thisComputer: " · this computer",
  line: (platform: string, version: string, seen: string) => `${platform} · Ovel ${version} · seen ${seen}`,
  remove: "Remove",
  removeNamed: (name: string) => `Remove ${name}`,
  removing: "Removing…",
  keep: "Keep",
  empty: "No devices yet. This one registers on its next sync.",
} as const;

export const SYNC = {
  heading: "Syncing",
  note: "What Ovel writes (briefs, conversation summaries, and what you owe) goes to your other computers. Your mail does not. It stays on the computer that read it.",
  notYet: "Not synced yet.",
  notPaid: "This computer is registered. Syncing what Ovel writes between computers is part of the paid plan.",
  received: "From your other computers: ",
} as const;

export const KIND_WORDS: Record<string, [string, string]> = {
  brief: ["brief", "briefs"],
  narrative: ["narrative", "narratives"],
  summary: ["conversation summary", "conversation summaries"],
  obligation: ["thing owed", "things owed"],
};

export const ADDRESSES = {
  note: "Ovel treats mail to these as yours. It doesn’t sign in to the ones you add here, or read them.",
  signedIn: "From your Ovel sign-in",
  connected: "Mailboxes on this computer",
  aliases: "Also me",
  none: "None yet. An old address still on an account somewhere goes here.",
  remove: "Remove",
  removeNamed: (a: string) => `Remove ${a}`,
  placeholder: "old.name@example.com",
  boxLabel: "Another address that is yours",
  add: "Add",
  notAnAddress: "That is not an email address.",
  wrongShape: "The program answered without the three lists of addresses.",
} as const;

export const NOTIFY = {
  enabled: "Tell me when something needs me",
  enabledNote:
    "A failed payment, a broken build, an outage, a security alert, something about to expire, a new order or lead. Checked every minute while this computer is awake.",
  focus: "Focus hours",
  focusNote:
    "Only security alerts, outages and failed payments get through. Everything else waits, and one notification names it when focus hours end.",
  defaultFocus: "22:00-08:00",
  from: "From",
  to: "to",
  test: "Send a test",
  testing: "Sending…",
  shown: "Sent. If nothing appeared, allow Ovel in your system's notification settings.",
  off: "Not sent: notifications are off.",
  refused: "The system would not show it.",
  historyHead: "What Ovel told you, and why",
  empty: "Nothing yet. Ovel has not needed to interrupt you.",
} as const;

export const DELIVERY: Record<Delivery, string> = {
  shown: "Shown",
  held: "Held for after focus hours",
  coalesced: "Counted in one banner",
  off: "Not shown · notifications off",
  failed: "The system would not show it",
  expired: "Not shown · no longer news when focus hours ended",
  resolved: "Not shown · already settled by a later message",
};

/** The wording of a delivery; "Shown · opened" once the banner was clicked. */
export function deliveryWords(delivery: string, openedAt: string | null | undefined): string {
  if (delivery === "shown" && openedAt) return "Shown · opened";
  return DELIVERY[delivery as Delivery] ?? delivery;
}


export const PERSONAL = {
  unreadable: "Ovel could not read your personalization settings.",
  callMe: "What should Ovel call you?",
  callMePlaceholder: "Your name, or nothing to let Ovel choose",
  tone: "Tone",
  length: "Length",
  traits: "Traits",
  traitsHint: "Any number of them.",
  avoid: "Leave out",
  instructions: "Instructions for Ovel",
  instructionsHint:
    "Anything the choices above do not cover. Facts about you belong in Memory; this is how you want to be spoken to.",
  instructionsPlaceholder: "Tell it like it is. Be skeptical and double-check things. I am not always right.",
  save: "Save",
  saving: "Saving…",
  reset: "Reset to default",
  unsaved: "Not saved yet",
  savedWithBlock: "Saved. Your next message uses it.",
  savedWithout: "Saved. Ovel talks the way it always has.",
  toldHead: "What Ovel is told",
  nothingTold: "Nothing yet. Ovel talks the way it always has.",
  toldNote:
    "Added to every chat on Your Machine, Claude and OpenAI, after Ovel’s own instructions and before its rules about what is true, so it changes how Ovel sounds, never what it may do. Ovel Cloud writes with the server’s own instructions and does not see this yet. Drafted replies follow Writing style instead. Kept on this computer.",
  // Without an Ovel account there is no Ovel Cloud to leave out.
  toldNoteLocal:
    "Added to every chat on Your Machine, Claude and OpenAI, after Ovel’s own instructions and before its rules about what is true, so it changes how Ovel sounds, never what it may do. Drafted replies follow Writing style instead. Kept on this computer.",
} as const;

export const STYLE = {
  enabled: "Write drafts in my voice",
  note: "Ovel shows its drafter a few of your own sent emails, the ones to the same person first, for tone and length only. Read from the mail already on this computer, with the AI model on this computer.",
  none: "No sent emails long enough to learn from yet. Drafts are written in a plain voice until there are.",
  some: (n: number) => `${n.toLocaleString()} of your sent emails can be used. A draft sees at most three, like these:`,
  head: (to: string | undefined, subject: string | null) => `To ${to || "someone"}${subject ? ` · ${subject}` : ""}`,
  exclude: "Don’t learn from this one",
} as const;

export const DEBUG_LOG = {
  http: {
    title: "Logs Terminal",
    description: "Every call this app made off this machine. Ovel API bodies are withheld at write.",
    list: "Calls",
    empty: "Calls appear as the app makes them.",
    kicker: "API request",
  },
  ai: {
    title: "AI Logs",
    description: "Every model turn — local, your Claude, and Ovel AI. System prompts are withheld at write.",
    list: "AI calls",
    empty: "Model turns appear as they run.",
    kicker: "AI call",
  },
  updated: (time: string) => `Updated ${time}`,
  loading: "Loading…",
  refresh: "Refresh",
  nothing: "Nothing yet. ",
  status: "Status",
  host: "Host",
  runsOn: "Runs on",
  time: "Time",
  duration: "Duration",
  redacted:
    "Redacted — this call carried your Ovel account's data. Its body was withheld when the call was recorded and never reached disk.",
  error: "Error",
  sentToModel: "Sent to the model",
  request: "Request",
  response: "Response",
  noSystemPrompt: "System prompt withheld by construction — it has no way into this log.",
  select: "Select a call to see its detail.",
} as const;

export const DATA = {
  kept: "Ovel’s servers delete message text after 30 days. This computer keeps everything, on your disk, until you delete it here.",
  // Without an Ovel account the mail comes from the founder's own mailboxes and no Ovel server holds it.
  keptLocal:
    "Your mail comes to this computer from your own mailboxes; no Ovel server holds any of it. This computer keeps everything, on your disk, until you delete it here.",
  messages: "messages",
  onlyHere: "only here",
  onlyHereTip: "Message text Ovel has already deleted and this computer still holds",
  conversations: "conversations",
  summarised: "summarised",
  behindTip: (n: number) => `${n.toLocaleString()} behind their latest messages`,
  onDisk: "on disk",
  lastFailed: (t: string) => `Last attempt to read your mail failed: ${t}`,
  signIn: "Sign in to read your mail into this computer. Everything already here stays readable without a connection.",
  catchUp: "Catch up",
  readAll: "Read everything",
  summarise: (behind: number) => (behind > 0 ? `Summarise (${behind})` : "Summarise"),
  deleteAll: "Delete everything",
  readingAll: "reading the whole mailbox…",
  catchingUp: "catching up…",
  readingConversations: "reading conversations…",
  deleteTitle: "Delete everything?",
  deleteLine: (count: string, size: string) =>
    `This deletes every message, conversation and summary from this computer — ${count} messages, ${size}.`,
  deleteNote: "Messages newer than 30 days can be read again from Ovel. Anything older exists nowhere else, and this deletes it permanently.",
  deleteNoteLocal:
    "Mail your mailboxes still hold can be read into this computer again. Anything they no longer hold exists nowhere else, and this deletes it permanently.",
  keep: "Keep it",
  deleteAccount: "Delete only this account’s mail",
  deleted: (n: number) => `${n.toLocaleString()} message(s) deleted from this machine.`,
} as const;

export const USAGE = {
  head: "What Ovel has been doing",
  lead: "Counts and timings. There is no field in this record that can hold a subject, a sender, or anything you wrote.",
  endpoint: (e: string) => `Marked lines have gone to ${e}.`,
  noEndpoint: "This build reports nothing.",
  closer: (hours: number) =>
    `Settings → Debug keeps a closer record, and a franker one: the last ${hours} hours of Ovel’s network calls and model turns, the prompt sent and the reply included. It never leaves this machine, it is erased on its own once it passes a day, and you can end it now.`,
  eraseRecord: "Erase this record",
  eraseDebug: "Erase the debug log",
  empty:
    "Nothing recorded yet. Ovel keeps a note of what it did and what broke — counts and timings, never anything from your mail — and sends it on so the product can be fixed.",
  week: "Last 7 days",
  every: "Every line",
  columns: ["what", "times", "counted", "typical", "slowest"],
  tokensTip: "prompt tokens read / tokens written",
  sent: "sent",
  sentTip: "sent to your collector",
} as const;
