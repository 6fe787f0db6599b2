// Conversation chain keys: which messages the index groups into one chain.
//
// Messages about the same topic with the same correspondent organisation
// form one chain even when mail clients split them into several threads;
// messages whose subject gives no usable topic stay in a chain of their own
// thread. The chain rebuild computes, once per rebuild over every message,
// the subject-word frequencies and the organisation scope of every thread,
// and then one key per message:
//
//   "topic:{topic}@{scope}"  a topic was chosen and the thread has a scope
//   "topic:{topic}"          a topic was chosen and the scope is empty
//   "thread:{thread id}"     no subject, or no word of it can be a topic
//
// Everything here is pure, allocation-bounded by its input, and safe to
// call from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ovel::chain {

// Transparent hashing, so that a map keyed by std::string can be probed
// with a std::string_view without building a string per lookup.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// Subject word -> number of subjects that contain it (a subject counts a
// word once).
using Frequencies = std::unordered_map<std::string, std::uint64_t, StringHash, std::equal_to<>>;

// Thread key -> organisation scope of that thread.
using Scopes = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// One message as the thread-scope rule sees it.
struct Party {
  std::string thread;             // the thread key, "{account}|{thread id}" as the store forms it
  std::string from;               // the sender's address as stored
  std::string received;           // RFC 3339 received time, compared as text
  std::optional<std::string> to;  // the recipient list as stored (one address per line)
  bool outbound = false;          // sent by the owner (direction "out" or "outbound")
};

// Lower-cased subject without list tags ("[team-x]") and reply or forward
// prefixes ("re:", "fwd :", ...), every run of non-alphanumeric characters
// made a single blank. "RE: Fwd: [Board] Q3 budget — plan!" -> "q3 budget plan".
std::string normalise_subject(std::string_view subject);

// The words of a normal form that can be a topic, distinct, in order of
// first appearance: calendar words, stop words, numbers, times ("10am"),
// ordinals ("21st") and hexadecimal ids ("a3f9c2") never qualify.
std::vector<std::string> tokens(std::string_view normal_form);

// The topic-word counts over all subjects of the index, one subject per
// message; a message without a subject is given as "".
Frequencies document_frequency(std::span<const std::string> subjects);

// The topic of a subject: its most widely shared token whose frequency is
// within the ceiling (none below 200 subjects, else ceil(2 % of them) up to
// 60), ties going to the token that sorts first byte-wise. A token missing
// from `frequencies` counts 1. nullopt when no token qualifies.
std::optional<std::string> pick_topic(std::string_view subject, const Frequencies& frequencies,
                                      std::uint64_t total_subjects);

// The chain key of one message (see the forms above). `scope` is the scope of
// the message's thread, "" when it has none.
std::string chain_key(std::optional<std::string_view> subject, std::string_view thread_id,
                      std::string_view scope, const Frequencies& frequencies,
                      std::uint64_t total_subjects);

// The organisation scope of an address, which may come as "Name <address>":
// the registrable part of its domain in lower case ("example.co.uk"); the
// whole lower-cased address for consumer mailboxes (two people writing from
// such mailboxes must never share a chain); the lower-cased text itself when
// it holds no "@".
std::string organisation(std::string_view address);

// One scope per thread key: inbound mail gives its sender's organisation,
// outbound mail its first recipient's (or, with no recipient address, the
// owner's own). An inbound message beats an outbound one; among equals the
// earliest received wins, then the scope that sorts first.
Scopes thread_scopes(std::span<const Party> parties);

// The title of a chain: the newest message's trimmed subject; without one,
// the topic word of a "topic:" key; otherwise "(no subject)".
std::string chain_title(std::string_view key, std::optional<std::string_view> subject);

}  // namespace ovel::chain
