// The sentences that name the computer Ovel runs on or its keys, in one
// table. Elsewhere these say "this Mac", "WhatsApp for Mac" or "⌘K"; here
// they say "this computer", "WhatsApp for this computer" and the palette's
// key on this system. Every other word is as the founder reads it anywhere.

/** The palette's key on this system, as every shortcut is written here. */
export const PALETTE_KEYS = "Ctrl+K";

export const ON_THIS_COMPUTER = {
  whatsappOn: "On · reading this computer's WhatsApp",
  whatsappReads:
    "Ovel reads the WhatsApp app's own message store on this computer — the same file WhatsApp itself writes when it shows you a chat.",
  nothingLeaves: "Nothing leaves this computer.",
  whatsappMissing:
    "WhatsApp for this computer is not installed, or has never been signed in. There is nothing on this machine for Ovel to read yet.",
  whatsappFinePrintOn:
    "Turning this off stops the reading. What Ovel has already read stays on this computer until you use Forget above — which erases the WhatsApp history and nothing else. You can read it again afterwards.",
  whatsappFinePrintOff: "Needs WhatsApp for this computer installed and signed in. Turn this off at any time.",
  whatsappReadMissing: "Nothing to read — WhatsApp for this computer is not installed or has never been signed in.",
  deleteMailToo: "Also delete its mail from this computer",
  setupFootNote:
    `It stops asking. Everything above stays reachable from the account menu, and ${PALETTE_KEYS} finds this page again.`,
} as const;
