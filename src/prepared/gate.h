// Which obligations may get a reply draft at all.
//
// Three screens, one after the other: `eligible` keeps the ledger entries the
// founder owes with the ball in the founder's court; the gate refuses asks no
// reply from the founder can settle (kinds set to Don't show, notices about
// the founder's own accounts, automated senders, senders who say replies are
// not read, footers, things done on a website, by paying or by phone); the
// pre-draft check refuses rehearsal mail, the founder's own messages, threads
// the founder wrote in since the ask and senders without an address, and
// otherwise fixes the reply's address, subject and the thread's revision.
// Every refusal is a sentence for the founder (prepared/sentences.h), stored
// as the reason of the draft it retires or invalidates.
//
// eligible, Gate::allows, done_elsewhere and check are pure; Gate::load,
// message_class and retire_unanswerable are store work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "filing/kinds.h"
#include "noise/owner.h"
#include "store/ledger/entries.h"
#include "store/ledger/filing_asks.h"
#include "store/mail/message.h"
#include "store/store.h"
#include "text/id.h"
#include "text/regex.h"
#include "text/result.h"

namespace ovel::prepared {

// The entries of `entries` that may get a draft, in the given order: open
// (no standing, or an open one), owed by the founder (owes_from says me),
// ball in court exactly "me", and an evidence subject that is absent or not
// test mail.
std::vector<store::LedgerEntry> eligible(std::span<const store::LedgerEntry> entries, const noise::Owner& owner);

struct Gate {
  store::AskKinds kinds;    // obligation id → its filing kind, none when no kind applies
  filing::Choices choices;  // the founder's choices per kind

  // The account's kinds and the founder's choices, or the first read's error.
  [[nodiscard]] static Result<Gate> load(store::Store& store, const text::AccountId& account);

  // None when a reply may be drafted, else the refusal. `ask` is the
  // entry's evidence message, `message_class` its noise class.
  std::optional<std::string_view> allows(const store::LedgerEntry& entry, const store::StoredMessage& ask,
                                         const std::optional<std::string>& message_class) const;
};

// True when the action is something done elsewhere: it starts with a verb of
// doing it somewhere else (pay, log in, click, call, update your card, ...),
// or names a link or a website, portal, app or account page as the place.
bool done_elsewhere(std::string_view action_text);
// The two patterns, for the cross-check against a second engine.
const text::Regex& elsewhere_verb_pattern();
const text::Regex& elsewhere_place_pattern();

// The message's noise class; none when the message is not in the index or
// has no class.
[[nodiscard]] Result<std::optional<std::string>> message_class(store::Store& store, std::string_view message_id,
                                                               std::stop_token stop = {});

// At most this many later messages make a revision.
inline constexpr std::size_t kLaterLimit = 32;

// Where a reply goes, and the state of the thread it answers.
struct ReplyTarget {
  std::string to_email;
  std::string subject;
  std::string revision;  // "{chain id}|{newest later message id, else the ask's}|{later count}"

  friend bool operator==(const ReplyTarget&, const ReplyTarget&) = default;
};

// The thread's revision: `later` are the chain's messages received after
// the ask, oldest first; only the first kLaterLimit count.
std::string revision_of(const store::LedgerEntry& entry, const store::StoredMessage& ask,
                        std::span<const store::StoredMessage> later);

// The reply target, or the refusal (as the error).
[[nodiscard]] Result<ReplyTarget> check(const store::LedgerEntry& entry, const store::StoredMessage& ask,
                                        std::span<const store::StoredMessage> later, const noise::Owner& owner);

// Retires (prepared::retire, the gate's sentence as reason) every unedited
// live draft whose obligation is among `entries` and whose ask the gate now
// refuses; drafts whose ask message is gone are left. Answers how many were
// retired. The first store error ends it; drafts retired before it stay so.
[[nodiscard]] Result<std::uint64_t> retire_unanswerable(store::Store& store,
                                                        std::span<const store::LedgerEntry> entries,
                                                        const Gate& gate, std::stop_token stop = {});

}  // namespace ovel::prepared
