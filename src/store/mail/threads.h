// Reads over the mail source's own threads: the messages that share one
// thread_id (not the conversation chains the store builds itself). They
// answer, without a model, who wrote last, which threads a person wrote in,
// what every recently active thread looks like and what the founder wrote
// to a person.
//
// Inbound means any direction but 'out', 'outbound' and 'draft', so mail
// whose direction is not known yet counts as inbound; outbound means exactly
// 'out' or 'outbound'. Human means a noise class of 'human' or none yet.
// Nothing here writes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/mail/message.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

struct ThreadState {
  std::string thread_id;
  std::int64_t message_count = 0;   // messages of the thread in the scope
  std::int64_t outbound_count = 0;  // of those, sent by the founder
  std::string first_at;             // earliest received_at
  bool needs_reply = false;         // an inbound message has needs_reply = 1
  bool human = false;               // a message is human mail or unclassified
  std::string last_id;              // the newest message; ties go to the larger id
  std::string last_from;            // its sender, lower-cased (Unicode rules)
  bool last_outbound = false;       // it was sent by the founder
  std::string last_at;              // latest received_at

  friend bool operator==(const ThreadState&, const ThreadState&) = default;
};

// One message of a thread's tail: its id and whether the founder sent it.
struct TailMessage {
  std::string id;
  bool outbound = false;

  friend bool operator==(const TailMessage&, const TailMessage&) = default;
};

// The newest `limit` messages of the thread, newest first, over every
// account. An unknown thread gives the empty list.
[[nodiscard]] Result<std::vector<TailMessage>> thread_tail(Store& store, std::string_view thread_id,
                                                           std::int64_t limit);

// The threads in which `address` wrote, compared with SQLite's LOWER() on
// both sides (ASCII folding) and otherwise as given: an address inside angle
// brackets matches nothing.
[[nodiscard]] Result<std::set<std::string>> thread_ids_from(Store& store, std::string_view address);
[[nodiscard]] Result<std::set<std::string>> thread_ids_from(Conn& conn, const std::optional<std::string>& scope,
                                                            std::string_view address);

// Every thread of the scope whose latest message is at or after `since` (all
// threads for the empty text), most recently active first, threads with the
// same last_at by thread id ascending (bytewise). The counts and first_at
// cover the whole thread, not only what is newer than `since`.
[[nodiscard]] Result<std::vector<ThreadState>> thread_states(Store& store, std::string_view since);
[[nodiscard]] Result<std::vector<ThreadState>> thread_states(Conn& conn, const std::optional<std::string>& scope,
                                                             std::string_view since);

// The threads of the scope in which one of `addresses` wrote, compared as
// thread_ids_from compares them: what thread_states(store, "") gives, kept
// to those threads, in its order, from one read that groups only them. No
// addresses, no threads.
[[nodiscard]] Result<std::vector<ThreadState>> thread_states_with(Store& store,
                                                                  const std::vector<std::string>& addresses);
[[nodiscard]] Result<std::vector<ThreadState>> thread_states_with(Conn& conn,
                                                                  const std::optional<std::string>& scope,
                                                                  const std::vector<std::string>& addresses);

// The founder's sent mail (direction 'out' or 'outbound') in every thread in
// which `address` wrote at least one message, newest first, at most `limit`.
// Mail without a direction, drafts and 'unknown' are not sent mail.
[[nodiscard]] Result<std::vector<StoredMessage>> outbound_in_threads_with(Store& store, std::string_view address,
                                                                          std::int64_t limit);
[[nodiscard]] Result<std::vector<StoredMessage>> outbound_in_threads_with(Conn& conn,
                                                                          const std::optional<std::string>& scope,
                                                                          std::string_view address,
                                                                          std::int64_t limit);

}  // namespace ovel::store
