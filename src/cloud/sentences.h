// The sentences of the cloud calls, in one place. Placeholders are filled
// with fmt::format(fmt::runtime(...)). The refusals' sentences are in
// errors.cpp, the chat frames' in frames.h.
#pragma once

#include <string_view>

namespace ovel::cloud::sentence {

// No answer from the API (the transport's text).
inline constexpr std::string_view kUnreachable = "could not reach Ovel: {}";
// A 200 whose body is not the record: the noun, then the reader's text.
inline constexpr std::string_view kUnreadable = "could not read Ovel's {}: {}";
inline constexpr std::string_view kUnreadableAccount = "could not read Ovel's account reply: {}";
// A task write answered 200 or 201 with neither an envelope nor a task.
inline constexpr std::string_view kSavedButUnreadable = "Ovel saved it but the reply was unreadable: {}";
// An agent write answered with something that is not an agent.
inline constexpr std::string_view kUnreadableAgent = "could not read Ovel's agent: {}";

// The health probe: the base address, then the transport's or reader's text.
inline constexpr std::string_view kHostUnreachable = "could not reach {}: {}";
inline constexpr std::string_view kNotHealthz = "{} did not answer /healthz as expected: {}";
inline constexpr std::string_view kLocalOnly = "local-only mode: Ovel's hosts are not contacted";

// An answer past its cap ("32 MiB").
inline constexpr std::string_view kTooLong = "the answer from Ovel went past {} without ending, so the rest was not read";
// A chat stream that broke off after its 200.
inline constexpr std::string_view kDropped = "the connection to Ovel dropped: {}";
// ...or sent an event longer than the cap ("1 MiB") without ending it.
inline constexpr std::string_view kEventTooLong =
    "the answer from Ovel held an event longer than {} that never ended, so the rest was not read";

// The nouns of the read routine's unreadable-reply sentence.
namespace noun {
inline constexpr std::string_view kTask = "task";
inline constexpr std::string_view kTasks = "tasks";
inline constexpr std::string_view kMessage = "message";
inline constexpr std::string_view kMailbox = "mailbox";
inline constexpr std::string_view kBrief = "brief";
inline constexpr std::string_view kCorrections = "corrections";
inline constexpr std::string_view kCalendar = "calendar";
inline constexpr std::string_view kContacts = "contacts";
inline constexpr std::string_view kContact = "contact";
inline constexpr std::string_view kAgents = "agents";
}  // namespace noun

}  // namespace ovel::cloud::sentence
