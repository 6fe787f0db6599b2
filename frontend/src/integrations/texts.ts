// Every sentence of the Integrations dialog and its AI panel, in one place.
// The ones that name the computer are in the platform table and are only
// referred to here; the outside addresses are here too.
import { ON_THIS_COMPUTER } from "../lib/platformTexts";

export const GOOGLE_APP_PASSWORDS = "https://myaccount.google.com/apppasswords";

export const DIALOG = {
  title: "Integrations",
  sections: [
    { id: "whatsapp", label: "WhatsApp", group: "Messaging" },
    { id: "mail", label: "Mail", group: "Mail" },
    { id: "ai", label: "AI", group: "Models" },
  ],
  enabledBadge: "on",
} as const;

export const WHATSAPP = {
  heading: "WhatsApp",
  on: ON_THIS_COMPUTER.whatsappOn,
  off: "Off · reads nothing until you turn it on",
  reads: ON_THIS_COMPUTER.whatsappReads,
  claims: [
    {
      lead: "Ovel does not sign in to WhatsApp.",
      rest: " It does not link a device, scan a QR code, or contact WhatsApp's servers. Your account is never touched, so there is nothing for WhatsApp to suspend.",
    },
    {
      lead: "Ovel cannot send.",
      rest: " No replies, no reactions, no marking read, no typing indicators. Reading only — there is a test in this app that fails if that ever stops being true.",
    },
    {
      lead: ON_THIS_COMPUTER.nothingLeaves,
      rest: " WhatsApp messages are never uploaded, never synced, and never sent to a hosted model.",
    },
  ],
  otherPeople:
    "Your chats contain other people's words. Ovel reads them the way you do, on your machine, and keeps them there.",
  missing: ON_THIS_COMPUTER.whatsappMissing,
  turnOn: "Turn on",
  turnOff: "Turn off",
  read: "Read now",
  reading: "Reading…",
  forget: "Forget what Ovel read",
  forgetting: "Forgetting…",
  finePrintOn: ON_THIS_COMPUTER.whatsappFinePrintOn,
  finePrintOff: ON_THIS_COMPUTER.whatsappFinePrintOff,
  forgotNothing: "Nothing was stored from WhatsApp to forget.",
  forgot: (n: number) => `Forgot ${n} WhatsApp ${n === 1 ? "message" : "messages"}. Read again to bring them back.`,
  readMissing: ON_THIS_COMPUTER.whatsappReadMissing,
  readNothing: "Already up to date. Nothing new since the last read.",
  readSome: (n: number) => `Read ${n} new ${n === 1 ? "message" : "messages"}.`,
} as const;

export const MAIL = {
  heading: "Mail",
  line: "Mailboxes this machine reads and keeps on its own disk, on top of whatever Ovel's servers already show you.",
  // Local-only, there are no servers to show anything.
  lineLocalOnly: "Mailboxes this machine reads and keeps on its own disk.",
  reading: "Reading connected accounts…",
  none: "No mailboxes connected yet.",
  synced: (age: string) => `synced ${age}`,
  neverSynced: "never synced",
  disconnect: "Disconnect",
  deleteToo: ON_THIS_COMPUTER.deleteMailToo,
  keep: "Keep it",
  confirm: "Disconnect this mailbox",
  disconnecting: "Disconnecting…",
  outlook: {
    heading: "Outlook",
    hint: "Opens your browser to sign in with Microsoft, then comes back here on its own.",
    connect: "Connect Outlook",
    waiting: "Waiting for the browser…",
  },
  gmail: {
    heading: "Gmail",
    hint: "Needs an app password, not your regular one — Google only issues those once 2-step verification is turned on for the account.",
    create: "Create an app password",
    address: "Address",
    addressPlaceholder: "you@gmail.com",
    password: "App password",
    passwordPlaceholder: "16 characters, no spaces",
    connect: "Connect Gmail",
    checking: "Checking…",
  },
  imap: {
    heading: "Other mail (IMAP)",
    hint: "Any mailbox that speaks IMAP. Your provider's help pages list the server name. Ovel connects over TLS and only reads — it never sends, moves or marks your mail. iCloud, Yahoo and some others need an app password here rather than your usual one.",
    address: "Email address",
    addressPlaceholder: "you@yourdomain.com",
    password: "Password",
    server: "IMAP server",
    serverPlaceholder: "imap.fastmail.com",
    port: "Port",
    portPlaceholder: "993",
    username: "Sign-in name",
    usernamePlaceholder: "Same as the email address",
    badPort: "A port is a number from 1 to 65535.",
    connect: "Connect mailbox",
    checking: "Checking…",
  },
} as const;

export const AI = {
  heading: "AI",
  line: "Which model does each kind of work, and how Ovel reaches it.",
  whatRunsWhere: "What runs where",
  needsChoice: "Not set, and the app runs on Ovel AI, where agents cannot. Choose one here before handing work over.",
  runsOn: (label: string, route: string) => `${label} runs on ${route}`,
  providerFor: (label: string) => `Provider for ${label}`,
  modelFor: (label: string) => `Model for ${label}`,
  automatic: { label: "Automatic", hint: "The model Ovel picks for this work" },
  defaults: {
    claude: { label: "Default", hint: "Sonnet 5.5 on a key; the CLI's own choice on a subscription" },
    openai: { label: "Default", hint: "GPT-6.1 Sol, or GPT-6 Luna for the brief" },
  },
  recommended: "Recommended",
  perMillion: (price: string) => `${price} per 1M tokens`,
  ready: (how: string) => `Ready · ${how}`,
  reaches: (name: string) => `How Ovel reaches ${name}`,
  subscription: (tool: string) => `${tool} · subscription`,
  payPerToken: (key: string) => `${key} · pay per token`,
  notFound: "Not found",
  yourChoice: "your choice",
  foundAutomatically: "found automatically",
  choose: "Choose…",
  resetCli: "Reset to automatic",
  notInstalled: " Not installed? ",
  keySaved: "A key is saved. Paste a new one to replace it.",
  pasteKey: (vendor: string) => `Paste your ${vendor} API key`,
  keyName: (vendor: string) => `${vendor} API key`,
  save: "Save",
  saving: "Saving…",
  remove: "Remove",
  keyKept: (vendor: string) =>
    `Kept in this computer's keychain and sent only to ${vendor}. Ovel never shows it again. Chat on a key has all of Ovel's tools, the same as on your own machine.`,
  capLabel: "Max tokens per day",
  capPlaceholder: "No cap",
  badCap: "A whole number of tokens, or blank for no cap.",
  usedOf: (used: string, cap: string) => `${used} of ${cap} used today.`,
  used: (used: string) => `${used} used today.`,
  capNote: (name: string) =>
    `Counts the subscription and the key together, and resets at midnight. Once reached, calls to ${name} wait for tomorrow.`,
} as const;

export interface ProviderTexts {
  name: string;
  tool: string;
  key: string;
  vendor: string;
  /** Marked with backquotes where a part is code. */
  signIn: string;
  install: string;
}

export const PROVIDERS: Readonly<Record<"claude" | "openai", ProviderTexts>> = {
  claude: {
    name: "Claude",
    tool: "Claude CLI",
    key: "Anthropic key",
    vendor: "Anthropic",
    signIn: "Uses the Claude subscription you are signed in to in the Claude CLI.",
    install: "npm i -g @anthropic-ai/claude-code",
  },
  openai: {
    name: "OpenAI",
    tool: "Codex CLI",
    key: "OpenAI key",
    vendor: "OpenAI",
    signIn: "Uses your ChatGPT subscription. Run `codex login` once in a terminal to sign in.",
    install: "npm i -g @openai/codex",
  },
};
