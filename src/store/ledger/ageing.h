// Ageing the ledger: retiring the obligations nobody will act on.
//
// Nothing deletes an obligation. Ageing appends one housekeeping ruling,
// "not_owed" by the assistant with a note saying why, to each unpromoted
// obligation of a namespace (an `account` value of the obligation rows) that
// went stale (its conversation silent for `silent days`, its deadline passed
// unmentioned, or the ask old with no deadline ahead), came from test or
// sandbox mail, or that the guard rules now reject (Never::why). A person's
// ruling always wins: an obligation open on a person's ruling is kept, one
// already settled is left alone. Each namespace ends with the same-ask
// collapse and the one-time-code scrub of that namespace.
//
// There is no enclosing transaction: every ruling is one insert under its
// own hold of the writer's lock, the candidates are read on a reader first,
// and the rules run with no lock held. A failed run leaves a partly aged
// namespace that the next run completes.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "noise/owner.h"
#include "store/store.h"
#include "text/id.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::store {

// Why a candidate is owed by nobody; the codes are fixed.
enum class NeverOwed : std::uint8_t {
  Secret = 0,
  Noise = 1,
  Boilerplate = 2,
  NoDebtor = 3,
  NotAPerson = 4,
  Offer = 5,
  Report = 6,
};

// The note written into the ruling that retires for `reason`.
std::string_view note_of(NeverOwed reason);

// What the guard rules read of one candidate, viewed in its row.
struct Never {
  std::string_view evidence_quote;
  std::string_view action_text;
  std::string_view debtor;
  std::optional<std::string_view> evidence_sender;       // none: evidence message not in the index
  std::optional<std::string_view> evidence_noise_class;  // none: not in the index, or not classified

  // The first rule that holds, in this order: a one-time code in the quote
  // or the action (Secret); a machine debtor, a transactional ask with
  // nothing at stake, or the assistant's own report mail (Noise); a
  // boilerplate quote; an offer; a report of work done; no debtor named;
  // notification, marketing or calendar mail (NotAPerson). Pure; never fails.
  static std::optional<NeverOwed> why(const Never& never, std::string_view subject, const noise::Owner& owner);
};

// One ageing report. JSON: these twenty keys in this order.
struct Aged {
  std::uint64_t examined = 0;
  std::uint64_t retired = 0;
  std::uint64_t already_closed = 0;
  std::uint64_t kept_by_person = 0;
  std::uint64_t past_deadline = 0;
  std::uint64_t old_ask = 0;
  std::uint64_t simulation = 0;
  std::uint64_t secret = 0;
  std::uint64_t noise = 0;
  std::uint64_t boilerplate = 0;
  std::uint64_t no_debtor = 0;
  std::uint64_t not_a_person = 0;
  std::uint64_t offer = 0;
  std::uint64_t reclassified = 0;
  std::uint64_t reattributed = 0;
  std::uint64_t speaker = 0;
  std::uint64_t report = 0;
  std::uint64_t scrubbed = 0;
  std::uint64_t duplicate = 0;
  std::uint64_t namespaces = 0;

  // Adds every counter of `other`.
  Aged& operator+=(const Aged& other);

  friend bool operator==(const Aged&, const Aged&) = default;
};

constexpr auto json_shape(text::Tag<Aged>) {
  using text::member;
  return text::shape<Aged>(
      "Aged", member("examined", &Aged::examined), member("retired", &Aged::retired),
      member("alreadyClosed", &Aged::already_closed), member("keptByPerson", &Aged::kept_by_person),
      member("pastDeadline", &Aged::past_deadline), member("oldAsk", &Aged::old_ask),
      member("simulation", &Aged::simulation), member("secret", &Aged::secret), member("noise", &Aged::noise),
      member("boilerplate", &Aged::boilerplate), member("noDebtor", &Aged::no_debtor),
      member("notAPerson", &Aged::not_a_person), member("offer", &Aged::offer),
      member("reclassified", &Aged::reclassified), member("reattributed", &Aged::reattributed),
      member("speaker", &Aged::speaker), member("report", &Aged::report), member("scrubbed", &Aged::scrubbed),
      member("duplicate", &Aged::duplicate), member("namespaces", &Aged::namespaces));
}

// The namespaces to age: account_id() first when it owns obligations, then
// every other account of the obligation rows (never ""), ascending.
[[nodiscard]] Result<std::vector<std::string>> obligation_namespaces(Store& store);

// Ages one namespace at `now` (RFC 3339, any offset; the thresholds are
// compared in the store's UTC form) with `silent_days` d: silent for d days,
// old for 3 × d, deadlines looked back on for 120. The rulings are stamped
// with the clock, not with `now`. Refuses, before writing anything, a `now`
// that does not parse ("not a timestamp: …") and a d that is negative or
// reaches before the year 1 ("silent days out of range: …"). Any store
// failure ends the call with its sentence; rulings written before it stay.
[[nodiscard]] Result<Aged> age_silent_obligations(Store& store, const text::AccountId& account,
                                                  std::int64_t silent_days, std::string_view now,
                                                  std::stop_token stop = {});

// The full upkeep: the human-mail re-check (batch 5000), the re-attribution
// of questions and promises, then every namespace aged in turn, their
// reports summed. The first failure ends the call; namespaces after it wait
// for the next run.
[[nodiscard]] Result<Aged> age_every_namespace(Store& store, std::int64_t silent_days, std::string_view now,
                                               std::stop_token stop = {});

}  // namespace ovel::store
