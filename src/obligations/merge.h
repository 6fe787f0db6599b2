// Claim merging: reducing the kept claims of one model answer to one claim
// per obligation before the triage pass writes them.
//
// The model may read two claims out of one sentence, report one thing both
// as open and as done, or restate an obligation the ledger already holds in
// other words. The triage pass applies, in this order: one_claim_per_sentence
// to the kept claims, partition_opens_win to the result, then
// collapse_duplicates to the open list and to the closed list, each against
// the actions of the conversation's obligations that are still open.
//
// The functions take any claim record with the text fields `action` and
// `quote` and a `status` whose type names the verdict `open` (as
// `decltype(status)::open`); they read those three and set only `status`.
// Actions are compared by their content words; quotes folded (fold.h).
#pragma once

#include <concepts>
#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "obligations/fold.h"
#include "obligations/identity.h"
#include "text/unicode.h"

namespace ovel::obligations {

template <class C>
concept ClaimRecord = requires(C c) {
  { std::string_view(c.action) };
  { std::string_view(c.quote) };
  { c.status == decltype(c.status)::open } -> std::convertible_to<bool>;
  c.status = decltype(c.status)::open;
};

// The words that carry an action: lower-cased, cut at every character that is
// not a Unicode letter or digit, pieces under 3 bytes and 34 stop words
// ("the", "to", "please", "your", ...) dropped, each stemmed by byte length
// ("ing" off words of 6 bytes or more, else "ed" or "es" off 5 or more, else
// "s" off 4 or more).
using ContentWords = std::set<std::string>;
ContentWords content_words(std::string_view text);

// The same reading with the caller's own stop words (compared before
// stemming), for rules that keep a longer list.
ContentWords content_words(std::string_view text, std::span<const std::string_view> stop_words);

// The stem by byte length alone, as content_words applies it to each word.
std::string stem(std::string_view word);

// True when two action texts name the same obligation: equal content words,
// a Jaccard similarity of at least 0.6, or one set within the other with at
// least 3 words. An action with no content words is never the same
// obligation as anything, itself included.
bool same_obligation(std::string_view a, std::string_view b);
bool same_obligation(const ContentWords& a, const ContentWords& b);

// True when the quote is only the action again, apart from spacing, letter
// case and trailing ".", ",", ";", ":", "!" and "?".
bool quote_restates_action(std::string_view quote, std::string_view action);

template <ClaimRecord C>
bool restates_its_own_claim(const C& claim) {
  return quote_restates_action(claim.quote, claim.action);
}

template <class C>
struct Split {
  std::vector<C> kept;  // for partition_opens_win: the open claims
  std::vector<C> set_aside;
};

// One claim per evidence sentence: of claims whose folded quotes are equal,
// the one with the longer action (in characters) stays, in the place where
// its sentence first appeared; on equal length the first seen stays. The
// others are set aside in the order they were displaced.
template <ClaimRecord C>
Split<C> one_claim_per_sentence(std::vector<C> claims) {
  Split<C> out;
  std::vector<std::string> folds;
  for (C& claim : claims) {
    std::string folded = fold(claim.quote);
    std::size_t i = 0;
    while (i < folds.size() && folds[i] != folded) ++i;
    if (i == folds.size()) {
      folds.push_back(std::move(folded));
      out.kept.push_back(std::move(claim));
    } else if (text::code_points(out.kept[i].action) < text::code_points(claim.action)) {
      out.set_aside.push_back(std::exchange(out.kept[i], std::move(claim)));
    } else {
      out.set_aside.push_back(std::move(claim));
    }
  }
  return out;
}

// Open claims win over closed ones for the same obligation: a closed claim
// (done or not owed) whose fingerprint on `chain_id` equals an open claim's
// is dropped (neither returned nor counted); a closed claim whose quote only
// restates its action is reopened and follows the open claims. Result: (open
// claims then reopened ones, the other closed claims), order kept.
template <ClaimRecord C>
Split<C> partition_opens_win(std::string_view chain_id, std::vector<C> claims) {
  using Status = decltype(claims.front().status);
  Split<C> out;
  std::vector<C> closed;
  std::unordered_set<std::string> open_ids;
  for (C& claim : claims) {
    if (claim.status == Status::open) {
      open_ids.insert(fingerprint(chain_id, claim.action));
      out.kept.push_back(std::move(claim));
    } else {
      closed.push_back(std::move(claim));
    }
  }
  std::vector<C> reopened;
  for (C& claim : closed) {
    if (open_ids.contains(fingerprint(chain_id, claim.action))) continue;
    if (restates_its_own_claim(claim)) {
      claim.status = Status::open;
      reopened.push_back(std::move(claim));
    } else {
      out.set_aside.push_back(std::move(claim));
    }
  }
  for (C& claim : reopened) out.kept.push_back(std::move(claim));
  return out;
}

// Claims whose action is the same obligation as one of `existing` (the
// actions the ledger already holds open on this conversation), or as a
// claim already kept by this call, are collapsed. Result: (kept, collapsed),
// order kept.
template <ClaimRecord C>
Split<C> collapse_duplicates(std::vector<C> claims, std::span<const std::string> existing) {
  std::vector<ContentWords> held;
  held.reserve(existing.size() + claims.size());
  for (const std::string& action : existing) held.push_back(content_words(action));
  Split<C> out;
  for (C& claim : claims) {
    ContentWords words = content_words(claim.action);
    bool duplicate = false;
    for (std::size_t i = 0; i < held.size() && !duplicate; ++i) duplicate = same_obligation(words, held[i]);
    if (duplicate) {
      out.set_aside.push_back(std::move(claim));
    } else {
      held.push_back(std::move(words));
      out.kept.push_back(std::move(claim));
    }
  }
  return out;
}

}  // namespace ovel::obligations
