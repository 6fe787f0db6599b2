// The report of one pass over one mailbox, the progress events sent while it
// runs, and the two functions every mail pass sends them through.
//
// The direct-mailbox pass (pass.h) and the hosted-mailbox reader fill the
// same SyncReport; the mailbox-sync commands answer it to the front end and
// the scheduler's mail pass turns it into its outcome. Events go to an
// optional sink, a callable the caller hands in (a sync command wraps its
// per-call channel in one, the scheduler hands none). Their JSON forms are
// what the front end reads, keys in a fixed order: the report's keys are
// camelCase, the events' own fields lower case with underscores.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "text/json.h"
#include "text/result.h"

namespace ovel::ingest {

// The counters of one pass over one mailbox. A new report names the mailbox
// and holds zeros, false and an empty list.
struct SyncReport {
  std::string account;  // the mailbox read: the mail account's id, or the hosted account's
  std::uint64_t pages = 0;
  std::uint64_t seen = 0;      // messages listed
  std::uint64_t inserted = 0;  // listed messages new to the index
  std::uint64_t updated = 0;   // listed messages already in it
  std::uint64_t bodies_fetched = 0;
  std::uint64_t bodies_rescued = 0;  // hosted mail only: bodies saved before the service purged them
  std::uint64_t bodies_gone = 0;     // queued messages the server no longer has
  std::uint64_t classified = 0;
  std::uint64_t chains = 0;
  std::uint64_t largest_chain = 0;
  std::uint64_t singletons = 0;
  std::uint64_t thread_fallbacks = 0;
  bool truncated = false;              // the listing stopped before the end of the mailbox
  std::vector<std::string> recovered;  // what the source had to recover from while listing
  std::uint64_t flags_changed = 0;
  // Messages this pass left out of the index (kept in the account's list of
  // them, store/mail/skipped.h): listed without what a row needs, or whose
  // text could not be fetched in several passes.
  std::uint64_t skipped = 0;

  friend bool operator==(const SyncReport&, const SyncReport&) = default;
};

// {"account", "pages", "seen", "inserted", "updated", "bodiesFetched",
// "bodiesRescued", "bodiesGone", "classified", "chains", "largestChain",
// "singletons", "threadFallbacks", "truncated", "recovered", "flagsChanged",
// "skipped"}
void to_json(text::Json& j, const SyncReport& r);

// One progress event. Its JSON form is one object: "kind" first, then the
// variant's fields in the order declared here.
struct SyncEvent {
  // A page of listed messages was stored (a direct pass stores one, page 1).
  struct Page {
    std::uint64_t page = 0;
    std::uint64_t seen = 0;
    std::uint64_t inserted = 0;
    std::uint64_t updated = 0;
    friend bool operator==(const Page&, const Page&) = default;
  };
  // A queued body was fetched and stored: its 1-based position in the queue
  // (a message found gone takes a position too but sends nothing) of the
  // queue's length.
  struct Body {
    std::uint64_t fetched = 0;
    std::uint64_t of = 0;
    friend bool operator==(const Body&, const Body&) = default;
  };
  // The chain rebuild finished.
  struct Chains {
    std::uint64_t chains = 0;
    std::uint64_t largest = 0;
    std::uint64_t singletons = 0;
    std::uint64_t thread_fallbacks = 0;
    std::uint64_t summaries_invalidated = 0;
    friend bool operator==(const Chains&, const Chains&) = default;
  };
  // The pass ended well; the final report.
  struct Done {
    SyncReport report;
    friend bool operator==(const Done&, const Done&) = default;
  };
  // A step failed: its tag ("list", "store", "identity", "classify",
  // "queue", "body", "flags", "lists", "chains", "cursor") and sentence.
  struct Trouble {
    std::string step;
    std::string message;
    friend bool operator==(const Trouble&, const Trouble&) = default;
  };
  // One sentence of the listing's recovered list.
  struct Recovered {
    std::string what;
    friend bool operator==(const Recovered&, const Recovered&) = default;
  };

  using Value = std::variant<Page, Body, Chains, Done, Trouble, Recovered>;

  template <class E>
  requires std::is_constructible_v<Value, E&&> SyncEvent(E&& e)
      : value(std::forward<E>(e)) {}  // NOLINT: an event converts from each of its kinds

  // "page", "body", "chains", "done", "trouble" or "recovered".
  std::string_view kind() const;

  Value value;

  friend bool operator==(const SyncEvent&, const SyncEvent&) = default;
};

void to_json(text::Json& j, const SyncEvent& e);

// Where a pass sends its events. An empty sink discards them.
using EventSink = std::function<void(const SyncEvent&)>;

// Sends `event` to the sink, if there is one. A sink that fails (throws
// while encoding or sending) loses the event; the caller is not told and
// goes on.
void emit(const EventSink& sink, SyncEvent event);

// Sends a trouble event for `step` and answers `message` as the error, for
// the caller to hand straight up: every such failure both reaches the front
// end and ends the caller's operation with the same sentence. Converts to
// any Result<T>.
[[nodiscard]] std::unexpected<std::string> trouble(const EventSink& sink, std::string_view step, std::string message);

}  // namespace ovel::ingest
