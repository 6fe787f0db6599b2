// The sentences of prepared drafts: why a draft is not there, or no longer
// fits. Short second-person phrases in lower case without a final full stop,
// stored as they are in the row's reason and shown as they are.
#pragma once

#include <string_view>

namespace ovel::prepared::sentence {

// Failures of the founder's actions.
inline constexpr std::string_view kNoLongerHere = "that draft is no longer here to edit";

// Reasons the prepare pass stores.
inline constexpr std::string_view kDeclinedTemplate = "Ovel read the thread and no reply is needed: {}";
inline constexpr std::string_view kWrongMailbox =
    "Ovel now reads a different mailbox, so this reply would go from the wrong one";
inline constexpr std::string_view kNoLongerWaiting = "this is no longer waiting on you";
inline constexpr std::string_view kSameAskElsewhere = "the same ask has a draft on another thread";
inline constexpr std::string_view kMovedSinceEdit = "the conversation moved since you edited this; your text is kept";
inline constexpr std::string_view kNoUsableReply = "the model's answer had no usable reply in it";
inline constexpr std::string_view kUnreachable = "the model could not be reached";
// The start of the review note of a draft that returns after a dismissal.
inline constexpr std::string_view kBackAfterDismissal = "Back because a new message arrived since you dismissed it.";

// The gate's refusals.
inline constexpr std::string_view kHiddenKind = "this kind of ask is set to Don't show in Settings \u203a What Ovel files";
inline constexpr std::string_view kOwnAccountNotice =
    "this is a notice about your own account, and it is settled in the account, not by replying";
inline constexpr std::string_view kAutomatedSender = "this came from an automated sender, so a reply would reach no one";
inline constexpr std::string_view kNoReplyRead = "the sender says nobody reads replies to this address";
inline constexpr std::string_view kFooter = "the ask is a disclaimer or a footer, not something anyone asked you";
inline constexpr std::string_view kDoneElsewhere =
    "what is asked is done somewhere else, by paying, on a website or by phone, not by replying";

// The pre-draft check's refusals.
inline constexpr std::string_view kRehearsal = "the ask is in a rehearsal message ([Sandbox] or [Test])";
inline constexpr std::string_view kOwnMessage = "the ask is in your own message, so there is nobody to reply to";
inline constexpr std::string_view kWroteSince = "you have written in this conversation since the ask";
inline constexpr std::string_view kNoAddress = "the ask has no address to reply to";

// The reply's subject.
inline constexpr std::string_view kReplyTemplate = "Re: {}";
inline constexpr std::string_view kNoSubject = "Re: your message";

}  // namespace ovel::prepared::sentence
