// Every sentence of the account menu and the problem report, in one place.

export const REPORT = {
  title: "Report a problem",
  description:
    "Say what went wrong; it goes to the people who build Ovel. If the send fails, the report can be copied and pasted anywhere instead.",
  placeholder: "What happened, and what you expected instead",
  attachBefore: "Attach recent activity from the debug log. This includes text from your recent AI turns — ",
  attachEmphasis: "which can include excerpts of your mail",
  attachAfter: ".",
  send: "Send",
  sending: "Sending…",
  sent: "Sent.",
  sentWithId: (id: string) => `Sent. Its id is ${id}.`,
  copied: "Copied to your clipboard.",
  copy: "Copy the report",
} as const;

export const ACCOUNT = {
  menu: "Account",
  onThisMachine: "on this machine",
  offlineName: "Signed in",
  offline: "offline",
  missingTip: (phrase: string) => `Sign in again: Ovel cannot ${phrase} with this session`,
  localHead: "This Ovel runs here",
  localText:
    "No Ovel account, by configuration. The index, the agents, the attached folder and the model are all on this machine, and nothing about your mail leaves it.",
  scopesHead: "Ovel can do more than this session allows",
  scopesText:
    "Permissions are fixed when you sign in, and refreshing keeps the ones you have rather than adding new ones. Signing in again is the only thing that changes it.",
  signInAgain: "Sign in again",
  updateReady: "Ready when you are",
  updateNewer: "A newer Ovel",
  restart: "Restart Ovel",
  tryAgain: "Try again",
  install: "Install",
  seeHead: "What Ovel can see",
  readable: (n: number, capped: boolean) => `${n}${capped ? "+" : ""} ${n === 1 ? "file" : "files"} Ovel can read`,
  docsIn: (n: number) => `${n} in `,
  docsAfter: ", written by Ovel",
  claudeOnCall: "Claude is on call",
  change: "Change…",
  detach: "Detach",
  /** Without a folder; with a mailbox connected the agents still read its mail, so only documents are out of sight. */
  noFolder: (mailbox: boolean) =>
    `No folder. Local agents cannot read your ${mailbox ? "documents" : "mail, calendar or documents"}, and will say so rather than guess.`,
  attach: "Attach a folder…",
  opening: "Opening…",
  runsOn: "Runs on",
  ovel: "Ovel AI",
  claude: "Claude",
  openai: "OpenAI",
  local: "Your Machine",
  models: (what: string) => `${what} models`,
  defaultModel: "Default",
  ollamaDown: "Ollama isn’t answering. Start it with ollama serve.",
  ollamaAbsent: "Ollama isn’t installed on this computer. Set up can install it.",
  noModels: "Ollama has no models pulled.",
  nothing: "Nothing to choose.",
  eachOnItsOwn: "Set each kind of work on its own…",
  signOut: "Sign out",
  health: { up: "answering", down: "not answering", absent: "not installed", unknown: "not checked yet" },
} as const;
