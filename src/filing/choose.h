// Choosing what to file: of the candidates the store reads, which go on the
// task list, and why each of the others is held.
//
// The founder's choice per kind and a cascade of gates come first (the first
// gate that applies holds the candidate); what passes is sorted newest
// evidence first and allowed once per conversation, once per ask and, for
// machine mail, once per sender. The filing run adds two reasons of its own
// (already_handled, capped).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "filing/candidate.h"
#include "filing/kinds.h"
#include "noise/owner.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::filing {

// In code order; word() is the reason's text form, used when held candidates
// are counted.
enum class Held : std::uint8_t {
  person_ruled = 0,
  closed = 1,
  refused = 2,
  not_your_move = 3,
  not_owed_by_you = 4,
  unplaced = 5,
  suggest_by_choice = 6,
  hidden_by_choice = 7,
  conditional = 8,
  not_asked_directly = 9,
  unsure = 10,
  too_old = 11,
  conversation_has_task = 12,
  sender_has_task = 13,
  same_ask_has_task = 14,
  already_handled = 15,
  capped = 16,
};

std::string_view word(Held held);
void to_json(text::Json& j, Held held);

// The lowest confidence a kind's ask must have to be filed: 0.9 for the two
// person kinds, 0.5 for the rest.
double threshold(Kind kind);

// How old an ask's evidence may be: 14 days.
inline constexpr std::chrono::seconds kFortnight{1'209'600};

// Pointers into the candidates given to choose(); every candidate is in
// exactly one of the two lists.
struct Chosen {
  std::vector<const Candidate*> to_file;  // in filing order
  std::vector<std::pair<const Candidate*, Held>> held;
};

// Pure and never fails: an unreadable time or an unexpected value only holds
// the candidate.
Chosen choose(std::span<const Candidate> candidates, const noise::Owner& owner, const Choices& choices,
              text::Instant now);

}  // namespace ovel::filing
