// The Memory page's sentences, in one place.
export const MEMORY = {
  title: "Memory",
  lead: "What Ovel has learned about you and your work, from your conversations and from what you tell it. Correct anything that is wrong, and forget anything you would rather it did not know.",
  knowsHead: "What Ovel knows about you",
  knowsEmpty:
    "Nothing yet. Tell Ovel something about yourself, your people or how you like things done, in Chat, and it will keep it — in your words, and only what you state.",
  knowsLead: "Only what you have told it. You can delete anything here, and it will be gone.",
  forget: "Forget",
  forgetTitle: "Delete this from this machine",
  dataLead: "Your mail on this computer, what Ovel sends, and how to delete either are in",
  dataLink: "Settings › Your data",
};

export const ERAS = {
  head: "Phases of your work",
  lead: "Ovel groups your conversations into phases. The dates come from your mail; the names are Ovel’s guess until you confirm them.",
  empty: "Nothing yet. As conversations are summarised, Ovel places them into phases about once an hour, on this computer.",
  confirmed: "Confirmed by you",
  guess: "Ovel’s guess",
  noSubject: "(no subject)",
  confirm: "Confirm",
  rename: "Rename",
  reopen: "Reopen",
  end: "It has ended",
  reject: "Not right",
  newName: "New name",
  save: "Save",
  cancel: "Cancel",
  asOf: "What was happening on",
  asOfNone: "Nothing the mail can place on that day.",
  asOfUnknown: "Can’t place, because a date is unknown: ",
};
