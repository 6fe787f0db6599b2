// The body queue's memory of failures, as every mail reader works it (the
// per-account pass and the hosted reader): a message whose body fails is
// counted (store/mail/skipped.h), tried after the others in later runs,
// given up after kBodyTries failures and listed among the messages left
// out, and tried once more after kBodyRetryAfter.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/mail/skipped.h"

namespace ovel::ingest {

// The runs in which a message's body may fail before it is given up, how
// long a given-up body then rests before it is tried again (once a rest:
// a server that could not send it last week may well send it now), and the
// failures to reach the server in a row that end a run's body loop.
inline constexpr std::uint32_t kBodyTries = 3;
inline constexpr std::chrono::days kBodyRetryAfter{7};
inline constexpr std::size_t kBodyFailuresInARow = 3;

// Whether a body that failed its tries still rests: given up, and its last
// failure (stamped as RFC 3339 text, which sorts as time does) later than
// `rested_since`. A count without its time comes from before times were
// kept and has rested long enough.
bool resting(const store::FailedBody& f, std::string_view rested_since);

// How many of `failures` still rest: the ids a queue should ask for beyond
// its share, since body_order drops them.
std::uint64_t resting_count(const store::FailedBodies& failures, std::string_view rested_since);

// The body queue as a run works it: `waiting` in its own order, bodies that
// failed in earlier runs after the others (fewest failures first), and none
// given up that still rests; at most `limit`.
std::vector<std::string> body_order(std::vector<std::string> waiting, const store::FailedBodies& failures,
                                    std::string_view rested_since, std::size_t limit);

// Of a run's failed fetches (id, sentence), those whose messages have now
// failed kBodyTries times or more by `now` (what note_body_fetches
// answered), as entries of the list of messages left out with the given-up
// sentence; no folder or UID, which the caller fills where its source has
// them.
std::vector<store::SkippedMessage> given_up(std::span<const std::pair<std::string, std::string>> failed,
                                            const store::FailedBodies& now);

}  // namespace ovel::ingest
