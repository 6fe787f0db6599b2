// Every sentence of the sign-in page and of the privacy statement, in one
// place. The texts that name the computer say "this computer" and "the
// system keyring"; every other word, typographic apostrophes and dashes
// included, is as the founder reads it on any platform.

export const SIGN_IN = {
  headline: "Your chief of staff, ",
  headlineEmphasis: "on your desk.",
  lead: "Sign in to reach the Ovel that has your mail, calendar and vault. Your documents and boards stay on this machine either way.",
  signIn: "Sign in",
  createAccount: "Create account",
  opening: "Opening your browser…",
  inApp: "Finish making your account in your browser. You’ll come back here signed in. ",
  webBefore: "Once your account is made, come back here and press ",
  webBold: "Sign in",
  webAfter: ".",
  again: "Open the sign-up page again",
  browser: "Opens your real browser, never a window inside this app — so you can check the address bar before you type anything.",
  usage: "Ovel sends anonymous usage data — counts and timings, never your mail or chats — and it can’t be switched off.",
  privacyLink: "What Ovel reads, keeps and sends",
  notCompleted: "Sign-in did not complete.",
} as const;

export interface PrivacySection {
  heading: string;
  text?: string;
  items?: ReadonlyArray<{ lead: string; rest: string }>;
}

export const PRIVACY = {
  title: "What Ovel reads, keeps and sends",
  close: "Close",
  sections: [
    {
      heading: "Usage data is always on",
      text: "Ovel sends anonymous usage data regularly, and there is no switch to turn it off. It is counts and timings — which features ran, how long they took, what broke — plus Ovel’s version, this computer’s type and one random ID that isn’t linked to you. It cannot hold anything from your mail, your chats or your files: there is no field for it. Settings › Your data lists every line and can erase it all.",
    },
    {
      heading: "Kept on this computer",
      text: "Mail you connect here, your conversations, what Ovel learns about you, and a debug log of recent activity. Passwords and sign-ins go in the system keyring. Delete any of it from Chat, Mail or Settings › Your data.",
    },
    {
      heading: "What leaves, and where",
      items: [
        { lead: "Your Machine:", rest: " chats go to the model on your own computer and nowhere else." },
        {
          lead: "Claude:",
          rest: " chats go to Anthropic — with anything Ovel looked up to answer, which can include excerpts from your mail.",
        },
        { lead: "Ovel Cloud:", rest: " chats go to Ovel’s servers, which already hold the mail you connected on the web." },
        {
          lead: "Ovel’s servers",
          rest: " also get your sign-in, tasks you edit, and agents you create — including the instructions you write for them.",
        },
        { lead: "The weather", rest: " sends your city name, from your time zone — not your location." },
        { lead: "Web search", rest: ", when an agent uses it, sends its search words to Brave or Anthropic." },
      ],
    },
  ] as readonly PrivacySection[],
  closing:
    "Ovel never sends, replies, pays or accepts anything for you. Signing out clears this computer; it does not end the sign-in on Ovel’s side, which can stay valid for up to seven days.",
} as const;

/** What each permission of a session lets Ovel do, as the founder reads it. */
export const SCOPE_WORDS: Readonly<Record<string, string>> = {
  "ovel.me.read": "know who you are",
  "ovel.chat": "talk with you",
  "ovel.brief.read": "give you the morning brief",
  "ovel.email.read": "read your mail",
  "ovel.calendar.read": "read your calendar",
  "ovel.contacts.read": "know the people you deal with",
  "ovel.tasks.read": "see your tasks",
  "ovel.tasks.write": "do work you delegate",
  "ovel.devices.read": "see which of your computers run Ovel",
  "ovel.devices.write": "add this computer to your devices",
  "ovel.sync.read": "bring what Ovel wrote on your other computers here",
  "ovel.sync.write": "keep what Ovel writes here on your other computers",
};

export const NOT_SIGNED_IN = "Not signed in";
export const THIS_MACHINE = "This machine";
