// Every sentence of the notification pass: why each kind of banner was
// raised, the texts of the notice for the rest and the end-of-focus summary,
// and the reasons a held notice was not released.
#pragma once

#include <string_view>

namespace ovel::notify::sentence {

// Holds the wording as constants: finished sentences, and fmt patterns whose {} fields are filled
// by position, so a changed field count or order must be matched where the pattern is formatted.
// Reasons are fragments without capital or full stop, because the pattern around them supplies
// both.
inline constexpr std::string_view kWhySecurity = "It looks like a security alert about one of your accounts.";
inline constexpr std::string_view kWhyDown = "A service you depend on reported an outage.";
inline constexpr std::string_view kWhyPaymentFailed = "A payment failed or is overdue, so money is on the line.";
inline constexpr std::string_view kWhyBuildFailed = "A build or deployment failed.";
inline constexpr std::string_view kWhyExpiring = "A certificate, domain, card or subscription is about to lapse.";
inline constexpr std::string_view kWhyOrder = "A customer placed an order.";
inline constexpr std::string_view kWhyLead = "Someone filled in a form or asked to hear from you.";

inline constexpr std::string_view kNoSubject = "(no subject)";
inline constexpr std::string_view kBody = "{}: {}";
inline constexpr std::string_view kSettled = "a later message said it was settled (\u201c{}\u201d)";
// The first field takes a whole sentence, the second a fragment such as kSettled.
inline constexpr std::string_view kNotShown = "{} Not shown: {}.";

// The second field is the verb's ending: "1 more needs you" takes "s", "2 more need you" takes
// empty text.
inline constexpr std::string_view kMoreTitle = "{} more need{} you";
// The number is spelled out, so it must change together with kBannersPerPass.
inline constexpr std::string_view kMoreWhy = "Past the limit of three banners at once.";
inline constexpr std::string_view kCount = "{} \u00d7 {}";
inline constexpr std::string_view kOthers = "{} \u00d7 other notice{}";

inline constexpr std::string_view kHeldTitle = "While you were focused";
inline constexpr std::string_view kHeldWhy = "Held during focus hours; they could wait.";

// Starts with a space because it is appended to an existing why.
inline constexpr std::string_view kNotReleased = " Not released when focus hours ended: {}.";
inline constexpr std::string_view kMessageGone = "its message is no longer in the index";
inline constexpr std::string_view kUnknownTime = "its source time is unknown, and unknown is not recent";
// The age comes first, then the window: "30 hours old, past the 24-hour window".
inline constexpr std::string_view kTooOld = "its source was {} hours old, past the {}-hour window";

}  // namespace ovel::notify::sentence
