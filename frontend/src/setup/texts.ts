// Every sentence of the set-up page, in one place. A part shown as code is
// its own entry; the ones that name the computer come from the platform
// table; Ollama's download page is here too.
import { ON_THIS_COMPUTER } from "../lib/platformTexts";

export const OLLAMA_DOWNLOAD = "https://ollama.com/download";

export const SETUP = {
  yours: "yours",
  intro:
    "Each of these switches on a different half of the product, and each can wait. Ovel will tell you what it cannot see rather than guess.",
  signedIn: {
    title: "Signed in",
    knownAs: (email: string) => `Ovel knows you as ${email}.`,
    anonymous: "Your mail, calendar and tasks are reachable.",
  },
  // In local-only mode nothing is signed in; the first step says how the
  // install stands instead.
  localOnly: {
    title: "No account needed",
    line: "This install runs without an Ovel account, so nothing is signed in. Ovel reads the mailboxes you connect on this computer; calendar and tasks need an account.",
  },
  folder: {
    title: "A folder to work in",
    readable: (count: number, capped: boolean) => `${count}${capped ? "+" : ""} ${count === 1 ? "file" : "files"} Ovel can read`,
    checking: "Checking which folder is attached…",
    openBefore: "Where agents read and write. Drafts land in its ",
    openCode: "docs/",
    openAfter:
      ", and nothing outside it is ever touched — the folder is the boundary, enforced before a model gets a say.",
    choose: "Choose a folder…",
    opening: "Opening…",
  },
  destination: {
    title: "Somewhere to think",
    canAnswer: (name: string, what: string) => `${name} can answer, and ${what}.`,
    isWhatRuns: "is what runs",
    pickerSetTo: (name: string) => `the picker is set to ${name}`,
    open: "Ovel needs one model it can reach. Any of these will do.",
    asking: "Asking which of the three can answer…",
    checkingRoutes: "Checking what this machine can reach…",
    runsYourWork: "runs your work",
    ready: "ready",
  },
  mail: {
    title: "A mailbox on this machine",
    connected: (n: number) => `${n} connected. Bodies are indexed here and stay here.`,
    checking: "Checking which mailboxes are connected…",
    open: "Outlook or Gmail, read into a local index on this machine. Without one, local agents cannot see your mail — they will say so rather than guess.",
    // Local-only, the mailbox that needs no account of any kind comes first.
    openLocalOnly:
      "Any mailbox that speaks IMAP, Gmail included, read into a local index on this machine, with no Ovel account. Without one, local agents cannot see your mail — they will say so rather than guess.",
    connect: "Connect a mailbox…",
  },
  reader: {
    title: "Your mail, read on this computer",
    checking: "Checking for Ollama…",
    phases: {
      downloading: "Downloading Ollama",
      verifying: "Checking Ollama’s signature",
      installing: "Installing Ollama",
      starting: "Turning Ollama on",
      pulling: "Downloading the model Ovel reads with",
    } as Readonly<Record<string, string>>,
    readyBefore: "Ovel reads your mail with ",
    readyAfter: ", on this computer, at no cost to any subscription.",
    steadierBefore: "For steadier results, ",
    steadierCode: "ollama pull llama3.1",
    steadierAfter: "; Ovel switches to it by itself.",
    remote:
      "Ollama is set to another machine, and it is not answering. Ovel reads mail there, and does not install or start anything on it.",
    onBefore: "Ollama is on. Ovel needs one model to read with, ",
    onCode: "gemma3:4b",
    onAfter: ", a 3.3 GB download.",
    off: "Ollama is installed but off. Ovel turns it on whenever it needs to read your mail, so you never have to.",
    stopped:
      "Ollama answered earlier but is not answering now, and Ovel cannot turn it back on: it was started from a place where Ovel does not look for it. Start it again the way you started it, and Ovel goes on reading.",
    absentBefore:
      "Ovel reads your mail, summarising it and finding what you owe, with an AI model that runs on this computer, so that work happens here and never spends your Claude subscription. The model runs in ",
    absentBold: "Ollama",
    absentAfter:
      ", a free app. Installing takes one click: Ollama itself, then a 3.3 GB model. It wants a computer with 8 GB of memory. Until then, Ovel keeps your mail but cannot read it.",
    // A build without a download of its own has no one-click install.
    absentAfterNoInstall:
      ", a free app. Put the ollama program on your PATH and Ovel turns it on when it needs it, or point Ovel at one that runs elsewhere with OLLAMA_HOST; then Ovel fetches a 3.3 GB model. It wants a computer with 8 GB of memory. Until then, Ovel keeps your mail but cannot read it.",
    buttons: {
      download: "Download the model",
      turnOn: "Turn Ollama on",
      install: "Install Ollama",
      get: "Get Ollama…",
    },
  },
  dismiss: "Not now — take this out of my rail",
  dismissNote: ON_THIS_COMPUTER.setupFootNote,
} as const;
