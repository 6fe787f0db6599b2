// The scheduler's sentences, in one place.
#pragma once

#include <string_view>

namespace ovel::scheduler::sentence {

// The frame's own outcomes.
inline constexpr std::string_view kTimedOut = "it was still running after {} minutes and was stopped";
inline constexpr std::string_view kCrashed = "it crashed: {}";
inline constexpr std::string_view kNoReason = "no reason given";
// A pass whose body this build does not have yet.
inline constexpr std::string_view kNoBody = "this pass is not part of this build yet";

// The index step of the bodies.
inline constexpr std::string_view kNoIndex = "no index";

// The separator of joined reasons and troubles: space, U+00B7, space.
inline constexpr std::string_view kDot = " · ";

// The sentence builders.
inline constexpr std::string_view kFromMailboxes = "{} new from your mailboxes";
inline constexpr std::string_view kNew = "{} new";
// Messages the mail pass's reads left out of the index: the count, then "s"
// or nothing.
inline constexpr std::string_view kLeftOut = "{} message{} left out of the index, listed on the Mail page";
inline constexpr std::string_view kKeptOf = "{} kept of {}";
inline constexpr std::string_view kNothingRead = "{} · nothing could be read";
inline constexpr std::string_view kUnreadableShape = "{} · the model answered in a shape Ovel cannot read";
inline constexpr std::string_view kMoreToRead = "{}, more to read";
inline constexpr std::string_view kStartedWatching = "started watching; nothing already here is news";
inline constexpr std::string_view kShown = "{} shown";
inline constexpr std::string_view kCountedInOne = "{} counted in one";
inline constexpr std::string_view kHeldForFocus = "{} held for after focus hours";
inline constexpr std::string_view kNamedAfterFocus = "{} named after focus hours";
inline constexpr std::string_view kWaitingToSort = "waiting for {} new messages to be sorted first";
inline constexpr std::string_view kNothingNeededYou = "nothing needed you";
inline constexpr std::string_view kNotShown = "{}; {} could not be shown by the system";
inline constexpr std::string_view kNarrativeUpdated = ", narrative updated";
inline constexpr std::string_view kBriefWritten = "today's brief written";
inline constexpr std::string_view kUnsupportedLeftOut = " ({} unsupported sentence{} left out)";
inline constexpr std::string_view kWithoutFullyReading = ", without fully reading {}";
inline constexpr std::string_view kNoBrief = "no brief written";
inline constexpr std::string_view kCouldNotWriteBrief = "could not write the brief: {}";

// The mail pass.
inline constexpr std::string_view kUnknownProvider = "'{}' has an unknown provider '{}'";
inline constexpr std::string_view kCredentialUnreadable = "could not read this account's saved credential: {}";
inline constexpr std::string_view kNoChiefOfStaff = "could not seed a Chief of Staff for this machine: {}";
inline constexpr std::string_view kKeychainLocked = "keychain locked";
inline constexpr std::string_view kNoCredential = "no credential";
inline constexpr std::string_view kCouldNotSync = "could not sync: {}";
// A step of a mailbox read that failed without ending it, in the founder's
// words; {} the step's own sentence.
inline constexpr std::string_view kTextStopped =
    "some message text could not be downloaded and is tried again on a later read ({})";
inline constexpr std::string_view kFlagsNotReread = "which messages you have opened was not re-read ({})";
inline constexpr std::string_view kListsNotReread = "which messages came from mailing lists was not re-read ({})";
// The triage pass.
inline constexpr std::string_view kNoOwnAddress = "no mailbox connected, so Ovel does not know your own address yet";
inline constexpr std::string_view kWhoYouAre = "could not read who you are: {}";
inline constexpr std::string_view kCouldNotReadConversations = "could not read your conversations: {}";
inline constexpr std::string_view kBallRederived = "re-derived whose move for {} obligation(s)";
inline constexpr std::string_view kBallNotRederived = "could not re-derive whose move: {}";
// The passes that read one mail account (the account step), and the verify pass.
inline constexpr std::string_view kNoMailbox = "could not resolve the mailbox: {}";
inline constexpr std::string_view kNoMailIndexed = "no mail indexed yet";
inline constexpr std::string_view kClosedOfChecked = "{} closed of {} checked";
inline constexpr std::string_view kCouldNotRecheck = "could not re-check what you owe: {}";
// The eras pass.
inline constexpr std::string_view kCouldNotPlace = "could not place conversations: {}";
inline constexpr std::string_view kNothingToPlace = "nothing new to place";
inline constexpr std::string_view kCannotReadShape = "the model answered in a shape Ovel cannot read";
inline constexpr std::string_view kPlaced = "{} conversations placed, {} new phases, {} in none";
// The prepare pass.
inline constexpr std::string_view kAddressUnknown = "Ovel does not know your own address yet";
inline constexpr std::string_view kCouldNotPrepare = "could not prepare drafts: {}";
inline constexpr std::string_view kDraftedOfWaiting = "{} drafted, {} unchanged, {} retired of {} waiting on you";
inline constexpr std::string_view kNothingToDraft = "nothing waiting on you to draft for";
// The age pass.
inline constexpr std::string_view kCouldNotAge = "could not age: {}";
inline constexpr std::string_view kRetiredMoreToReread = "{} retired, {} re-filed, more to re-read";
inline constexpr std::string_view kNoObligations = "no obligations indexed yet";
inline constexpr std::string_view kRetired = "{} retired";
inline constexpr std::string_view kRetiredAcross = "{} retired across {} mailboxes";
// The chain pass.
inline constexpr std::string_view kCouldNotRead = "could not read";
inline constexpr std::string_view kWoken = "{} woken";
// The notify pass.
inline constexpr std::string_view kCouldNotReadSettings = "could not read settings: {}";
inline constexpr std::string_view kCouldNotReadMailbox = "could not read the mailbox: {}";
// What a status row whose last outcome is past says instead: when the pass
// runs again, or why it waits.
inline constexpr std::string_view kRunsSoonOverMail = "Runs again soon, now that your mail is here.";
inline constexpr std::string_view kRunsSoonModelBack = "Runs again soon, now that Ollama answers again.";
inline constexpr std::string_view kWaitsPaused = "Waits until you choose a pace: background reading is paused.";
inline constexpr std::string_view kWaitsLowBattery =
    "Waits until the battery is above 20% or the computer is plugged in.";
inline constexpr std::string_view kWaitsPluggedIn = "Waits until the computer is plugged in.";
inline constexpr std::string_view kWaitsResting =
    "Waits a few minutes: the model has been as busy as your pace allows.";
inline constexpr std::string_view kBriefAfterSix = "Writes today's brief after 06:00.";
inline constexpr std::string_view kBriefAfterTriage = "Writes the brief once Ovel has read your new conversations.";
inline constexpr std::string_view kBriefAfterMail = "Writes the brief once the mail pass has read all your mail.";
inline constexpr std::string_view kBriefElsewhere = "Waits while another computer writes today's brief.";
inline constexpr std::string_view kBriefWrittenElsewhere =
    "Another computer wrote today's brief, so this one waits until tomorrow.";
inline constexpr std::string_view kBriefWrittenToday = "Today's brief is written; the next one comes tomorrow.";
// {} the minutes of the wait: 20, then twice as long for each failure alike.
inline constexpr std::string_view kBriefAfterFailure = "Tries again {} minutes after its last attempt failed.";

// A message a mailbox read's trouble is about, by its sender (name, else
// address) and subject.
inline constexpr std::string_view kMessageNamed = "the message from {} \u201c{}\u201d";
inline constexpr std::string_view kMessageWithoutSubject = "the message from {} with no subject";

// The stand-ins of seams whose work this build does not have yet.
inline constexpr std::string_view kNotSignedIn = "not signed in";

}  // namespace ovel::scheduler::sentence
