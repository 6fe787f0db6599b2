// The coverage module's words, in one place: the reasons a source was not
// read completely (quoted to the model in the brief's evidence, so each is a
// short lower-case phrase without a full stop), the sources' labels and the
// sentence that stands in for a brief whose every sentence was held back.
#pragma once

#include <array>
#include <string_view>

namespace ovel::coverage::sentence {

// Where every source starts before the brief pass reads it.
inline constexpr std::string_view kNotRead = "not read";

// The mail source.
inline constexpr std::string_view kNoMailbox = "no mailbox is connected";
inline constexpr std::string_view kMailboxNeverRead = "the mailbox has not been read yet";
inline constexpr std::string_view kMailboxTimeUnreadable = "the mailbox's last read time is unreadable";
inline constexpr std::string_view kMailboxStale = "the mailbox has not been read since yesterday";
inline constexpr std::string_view kOneOtherMailbox = "one other connected mailbox was not read";
// The number of other mailboxes, in decimal.
inline constexpr std::string_view kOtherMailboxes = "{} other connected mailboxes were not read";

// The labels of the sources in the order owed, mail, calendar, tasks.
inline constexpr std::array<std::string_view, 4> kLabels = {"what is owed", "your mail", "your calendar",
                                                            "your tasks"};

inline constexpr std::string_view kNothingToReport = "Nothing to report this morning.";
// One label.
inline constexpr std::string_view kCouldNotReadOne =
    "Ovel could not fully read {} this morning, so it is not saying the day is clear.";
// Every label but the last joined with ", ", then the last.
inline constexpr std::string_view kCouldNotReadMany =
    "Ovel could not fully read {} or {} this morning, so it is not saying the day is clear.";

}  // namespace ovel::coverage::sentence
