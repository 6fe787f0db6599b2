// Ask identity: when two obligations are the same ask, and which of several
// same asks to keep.
//
// A sender repeats a request in a reminder or on a new thread, and a model
// reads one request into slightly different action texts; the same-ask
// collapse, the filing candidates and prepared replies all compare asks by
// these rules so that one ask yields at most one task.
#pragma once

#include <compare>
#include <set>
#include <string>
#include <string_view>

namespace ovel::obligations {

// One ask in the normalised form the rules compare. Owns its texts.
struct AskShape {
  std::string sender;       // evidence sender, trimmed and lower-cased
  std::string chain_id;     // as given
  std::string quote;        // normalise_quote of the evidence quote
  std::string action;       // as given
  std::string received_at;  // evidence received time, RFC 3339 as stored

  static AskShape of(std::string_view sender, std::string_view chain_id, std::string_view quote,
                     std::string_view action, std::string_view received_at);

  friend bool operator==(const AskShape&, const AskShape&) = default;
};

// True when the two asks are the same ask: one non-empty sender, one
// non-empty normalised quote (of at least 6 words when the chains differ),
// specific words of one action within those of the other, and evidence
// received at most 28 days apart (both times readable). Symmetric; an ask
// with an empty sender or quote is not even the same ask as itself.
bool same_ask(const AskShape& a, const AskShape& b);

// The ranking key of one ask of the same-ask collapse.
struct AskRank {
  std::string received_at;     // evidence received time
  std::string first_seen_at;   // the obligation's first_seen_at
  std::string id;              // the obligation's id
  bool promoted = false;       // it has a promoted task
  bool settled_by_person = false;

  // A total order in which the ask to keep comes first: promoted first, then
  // one a person ruled on, then the later evidence, then the earlier first
  // sighting, then the smaller id. Times compare as text.
  static std::strong_ordering order(const AskRank& a, const AskRank& b);

  friend bool operator==(const AskRank&, const AskRank&) = default;
};

// The words of an action that name something particular, lower-cased: words
// with digits, currency signs or "@", domain and file names, and capitalised
// words that do not start a sentence (other than "I" and "I'..."). Sorted.
std::set<std::string> specifics(std::string_view action);

// The word without its leading and trailing punctuation (quotes, brackets,
// dashes, bullets, ellipses, ...); empty when nothing else is left.
std::string_view edge_trimmed(std::string_view word);

// Curly single quotes made straight, each word edge-trimmed (empty ones
// dropped) and lower-cased, joined with single spaces.
std::string normalise_quote(std::string_view quote);

}  // namespace ovel::obligations
