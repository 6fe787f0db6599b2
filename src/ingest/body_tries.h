// The body queue's memory of failures, as every mail reader works it (the
// per-account pass and the hosted reader): a message whose body fails is
// counted (store/mail/skipped.h), tried after the others in later runs,
// given up after kBodyTries failures and listed among the messages left
// out, and tried once more after kBodyRetryAfter.
//
// Which failures are counted, and when a run's loop stops, is BodyFailures
// below: only a failure the message owns counts, and only once the same run
// shows that the server serves bodies.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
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
// The texts a check asks for at most: one the server no longer has says
// nothing, and the next is asked.
inline constexpr std::size_t kCheckTexts = 3;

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

// Whose a failed body fetch seems to be, as its source tells it.
enum class Blame : std::uint8_t {
  // The server's or the service's state: it could not be reached or signed
  // into, or it said so itself (an IMAP response code naming its state, a
  // 5xx that is not the record's own answer, a rate limit). It costs no
  // message anything.
  server,
  // The message's own, as far as the answer shows (a refusal without such a
  // code, an answer that does not read, a message that does not parse, an
  // exchange that broke off over it while the server still answers): one of
  // its tries, once the run has shown the server serves bodies.
  message,
};

// One run's body loop: the failures it has set aside, and what it does after
// each fetch.
//
// A failure the message seems to own is not counted at once: a server that
// refuses, drops or stalls on every body answers each one alike, and
// counting those would give the whole queue up while the server was ill. It
// is counted once the same run shows, after it, that the server serves
// bodies: a body that comes after it, or a check (a fetch of a body that
// came or that the index already holds) that brings its body. A run that
// ends on failures asks the check first, and so does every
// kBodyFailuresInARow-th failure in a row: when the check fails too, the
// loop stops and counts none of them, and the ids not reached stay queued
// as they were. A failure the server owns is never counted; a run stopped by
// its caller counts what it has not confirmed as nobody's.
class BodyFailures {
 public:
  using Failed = std::pair<std::string, std::string>;  // (id, sentence)
  enum class Next { go_on, check };

  // A fetch of `id` failed with `sentence`.
  Next failed(std::string id, std::string sentence, Blame blame);
  // The body of `id` came, `bytes` long: what was set aside is the
  // messages' own, answered to be counted now.
  std::vector<Failed> came(std::string_view id, std::size_t bytes);
  // The check's outcome: served, what was set aside, to be counted now; not
  // served, nothing (the loop stops and what was set aside is dropped).
  std::vector<Failed> checked(bool served);
  // The smallest body that came in this run: the cheapest check.
  const std::optional<std::string>& check_id() const { return smallest_; }
  bool any_came() const { return came_; }
  // Whether failures are set aside: at the loop's end they ask the check.
  bool holding() const { return !held_.empty(); }
  // The failures since the last body or check, and the blame of the last.
  std::size_t in_a_row() const { return in_a_row_; }
  Blame last_blame() const { return last_blame_; }

 private:
  std::vector<Failed> take();

  std::vector<Failed> held_;
  std::size_t in_a_row_ = 0;
  Blame last_blame_ = Blame::server;
  bool came_ = false;
  std::optional<std::string> smallest_;
  std::size_t smallest_bytes_ = 0;
};

}  // namespace ovel::ingest
